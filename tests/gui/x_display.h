#pragma once
// One connection to the X server for everything a test process asks of it. Xvfb sometimes
// drops a client that connects just as another disconnects: it resets the new connection
// during the handshake, and a shell starting at that moment ends with "cannot open a display
// for the window". So tests neither open a connection per query nor start a program
// (xdotool) for every poll while a shell under test starts up.
// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest.

#include <mutex>

struct _XDisplay;

namespace zefra::gui_test {

/// The process's connection while the object lives; any thread, one user at a time. get()
/// is null when no display can be opened (a few tries, since the open itself can be reset).
class DisplayUse {
 public:
  DisplayUse();
  _XDisplay* get() const { return display_; }
  explicit operator bool() const { return display_ != nullptr; }

 private:
  std::unique_lock<std::mutex> lock_;
  _XDisplay* display_ = nullptr;
};

}  // namespace zefra::gui_test
