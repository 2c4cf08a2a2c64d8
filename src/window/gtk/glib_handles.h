#pragma once
// Owning wrappers for GLib/GObject handles.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace zefra::window::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
/// One strong reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

/// Takes a new reference to `p` (sinking a floating one).
template <class T>
GObjectPtr<T> ref_sink(T* p) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(p)));
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
/// A string allocated by GLib.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

/// A main-context source id, removed on destruction.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  ~SourceId() { reset(); }
  void reset() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }

 private:
  guint id_ = 0;
};

}  // namespace zefra::window::gtk
