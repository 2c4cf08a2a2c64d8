#pragma once
// What a test can observe of window stacking and focus under Xvfb without a window manager.
// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace zefra::gui_test {

/// The mapped top-level window whose _NET_WM_PID is `pid` (and whose title is `title`, unless
/// that is empty), if any. Asked over the process's one display connection: poll this, not
/// xdotool, while a shell starts.
std::optional<unsigned long> toplevel_of(pid_t pid, std::string_view title = {});

/// toplevel_of, asked until the window is mapped or `timeout` has passed: the one way a test
/// waits for a shell's window.
std::optional<unsigned long> toplevel_within(pid_t pid, std::chrono::milliseconds timeout,
                                             std::string_view title = {});

/// Every such window, bottom of the stack first.
std::vector<unsigned long> toplevels_of(pid_t pid, std::string_view title = {});

/// True when the X input focus is `window` or inside it.
bool has_focus(unsigned long window);

/// True when `upper` is stacked above `lower` among the top-level windows.
bool stacked_above(unsigned long upper, unsigned long lower);

/// A plain window of the test's own that takes the focus and the top of the stack from
/// whatever had them; destroyed with the object.
class FocusThief {
 public:
  FocusThief();
  ~FocusThief();
  FocusThief(const FocusThief&) = delete;
  FocusThief& operator=(const FocusThief&) = delete;
  bool ok() const { return window_ != 0; }
  unsigned long window() const { return window_; }

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace zefra::gui_test
