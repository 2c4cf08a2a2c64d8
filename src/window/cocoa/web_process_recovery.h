#pragma once
// The give-up message: the core shows it once a window's web process keeps ending (its rule is
// the core's, window_core_pages.cpp). Main thread.

#include <functional>
#include <string_view>

#include "window/cocoa/objc_runtime.h"

namespace zefra::window::cocoa {

/// A critical alert offering only Quit: `title`, `text` and `detail` (may be empty) under it;
/// a sheet over `window` (an NSWindow) without waiting, or modal when there is no window.
/// `quit` runs once the user answered.
void show_give_up_message(id window, std::string_view title, std::string_view text,
                          std::string_view detail, std::function<void()> quit);

}  // namespace zefra::window::cocoa
