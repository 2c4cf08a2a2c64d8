#pragma once
// Foundation objects the window passes around: ownership of a retained object, strings and
// URLs to and from std::string, an autorelease pool for work the window starts itself.
// Main thread (AppKit's objects are used there only).

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window/cocoa/objc_runtime.h"

namespace zefra::window::cocoa {

/// One reference to an Objective-C object (alloc/init, retain, new...), released once.
class Owned {
 public:
  Owned() = default;
  /// Takes over the reference `object` came with.
  explicit Owned(id object) : object_(object) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nil)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nil);
    }
    return *this;
  }
  ~Owned() { reset(); }

  id get() const { return object_; }
  explicit operator bool() const { return object_ != nil; }
  void reset();

 private:
  id object_ = nil;
};

/// A new object of `cls`: [[cls alloc] init], owned.
Owned make_object(ClassName cls);

/// `object` retained: a second reference the caller owns.
Owned retained(id object);

/// An NSString holding `text` (UTF-8; invalid sequences give an empty string).
Owned ns_string(std::string_view text);

/// The UTF-8 text of an NSString; empty for nil or text that cannot be converted.
std::string to_string(id ns_string);

/// An NSURL for `address`; empty when NSURL does not accept it.
Owned ns_url(std::string_view address);

/// The absolute string of an NSURL, empty for nil.
std::string url_text(id ns_url);

/// The names among `classes` that no loaded library provides. The glue finds classes by name
/// at run time; this is checked once at start, so a missing one is reported by name instead of
/// as a message to nil.
std::vector<std::string> missing_classes(std::span<const ClassName> classes);

/// An NSAutoreleasePool for the scope: objects the frameworks hand back autoreleased while
/// the window's own work runs (outside AppKit's event handling) are freed at its end.
class AutoreleasePool {
 public:
  AutoreleasePool();
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  id pool_;
};

}  // namespace zefra::window::cocoa
