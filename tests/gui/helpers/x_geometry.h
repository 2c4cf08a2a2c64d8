#pragma once
// A window's place on the screen as the X server has it, and the part of a window manager a
// test plays under Xvfb (where none runs): moving and resizing a top-level window, and
// setting its _NET_WM_STATE. Over the process's one display connection (x_display.h).
// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest.

#include <optional>
#include <string>
#include <vector>

namespace zefra::gui_test {

struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const XRect&, const XRect&) = default;
};

/// The root window's size (x and y are 0).
std::optional<XRect> screen_rect();

/// `window`'s position on the root window and its size; nullopt when it is gone.
std::optional<XRect> window_rect(unsigned long window);

/// Moves and resizes `window` as a window manager would. False when it is gone.
bool move_resize(unsigned long window, const XRect& to);

/// The atom names in `window`'s _NET_WM_STATE, in the order stored.
std::vector<std::string> wm_state(unsigned long window);

/// Replaces `window`'s _NET_WM_STATE with `names`, as a window manager does once it has put
/// the window in that state. False when it is gone.
bool set_wm_state(unsigned long window, const std::vector<std::string>& names);

}  // namespace zefra::gui_test
