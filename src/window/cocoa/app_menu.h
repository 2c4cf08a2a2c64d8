#pragma once
// The menu bar of a Mac app: the application menu (About, Hide, Hide Others, Show All, Quit),
// File (Close), Edit (without it Cmd+C/Cmd+V do nothing in a web view's text field: AppKit routes the key
// equivalents through the menu to the first responder) and Window (Minimize, Zoom, full
// screen). Every item sends AppKit's standard action along the responder chain.
// Main thread only.

#include <string_view>

#include "window/cocoa/foundation.h"

namespace zefra::window::cocoa {

/// Builds the menu bar for `product_name` and installs it on `application` (NSApplication) as
/// its main menu, the Window menu as its windows menu. Returns the menu bar.
Owned install_main_menu(id application, std::string_view product_name);

}  // namespace zefra::window::cocoa
