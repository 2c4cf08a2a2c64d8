#pragma once
// What clients ask a window manager for, seen by a test under Xvfb where none runs: the
// _NET_WM_STATE changes a client sends to the root window (full screen on, off), which the
// test then carries out itself as a window manager would (x_geometry.h). Over the process's
// one display connection (x_display.h).
// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zefra::gui_test {

/// One _NET_WM_STATE request: `add` (false: remove; toggles are reported as adds) the states
/// named in `states` for `window`.
struct WmStateRequest {
  unsigned long window = 0;
  bool add = false;
  std::vector<std::string> states;
};

/// Starts listening on the root window; the requests sent from then on are kept until taken.
/// False when no display can be opened.
bool watch_wm_state_requests();
/// The next request sent since the watch started, within `timeout`; nullopt when none came.
std::optional<WmStateRequest> next_wm_state_request(std::chrono::milliseconds timeout);

}  // namespace zefra::gui_test
