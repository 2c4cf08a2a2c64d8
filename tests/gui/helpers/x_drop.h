#pragma once
// A file manager's drop, played by a test under Xvfb: the XDND protocol's source side (enter,
// positions until the target accepts, drop, the selection's text/uri-list, finished) over the
// process's one display connection (x_display.h), so the window gets the drop exactly as the
// toolkit gets one from another program.
// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest.

#include <chrono>
#include <string>

namespace zefra::gui_test {

struct DropOutcome {
  bool accepted = false;  ///< the target said it would take the drop at that point
  bool finished = false;  ///< and said it was done with the data
  std::string error;      ///< why it stopped, when it did not finish
};

/// Drags `uri_list` (text/uri-list lines, "file:///...\r\n") over top-level `window` to
/// (`x`, `y`) in its coordinates and drops it there, within `timeout`.
DropOutcome drop_uris(unsigned long window, int x, int y, const std::string& uri_list,
                      std::chrono::milliseconds timeout);

}  // namespace zefra::gui_test
