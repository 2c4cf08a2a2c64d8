#pragma once
// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest.

namespace zefra::gui_test {

/// Sends `window` the close request a window manager sends when the user clicks the close
/// button (WM_PROTOCOLS / WM_DELETE_WINDOW). False when the display cannot be opened or the
/// window is gone.
bool send_close_request(unsigned long window);

}  // namespace zefra::gui_test
