#pragma once
// One connection to the X server for everything a test process asks of it. An X server resets
// itself when its last client leaves and drops whoever connects during the reset: a shell
// starting just as a short-lived query client (an xdotool per poll) left ended with "cannot
// open a display for the window". The suite's Xvfb runs with -noreset, and tests still
// neither open a connection per query nor start a program for every poll, so that the test's
// own connection keeps the server from resetting under any X server.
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

/// The process's connection, as DisplayUse, with the protocol errors of the requests made
/// through it recorded rather than fatal: Xlib's default handler exits the process, and a
/// window that has gone must be a failed request instead.
class CheckedDisplayUse {
 public:
  CheckedDisplayUse();
  ~CheckedDisplayUse();
  CheckedDisplayUse(const CheckedDisplayUse&) = delete;
  CheckedDisplayUse& operator=(const CheckedDisplayUse&) = delete;
  _XDisplay* get() const { return use_.get(); }
  explicit operator bool() const { return static_cast<bool>(use_); }
  /// Waits until the server has handled every request sent so far: the error code of the
  /// last that failed since this object was made, 0 when none did.
  int error_after_sync();

 private:
  DisplayUse use_;
};

/// Opens the process's connection now unless it is open already; it stays open until the
/// process ends. A test calls this before it starts a shell, so that the server has a client
/// of the test's own for the whole test. False when no display can be opened.
bool open_display();

}  // namespace zefra::gui_test
