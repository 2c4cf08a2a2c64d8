#pragma once
// The boot run's one window action: sending the window to the studio.

#include <string_view>

#include "platform/window_shell.h"

namespace zefra {

/// Sends the window "main" to `url` whatever page it shows (the launcher or the studio),
/// replacing the current history entry: the supervisor's way to follow a backend that had
/// to move to another port. `url`'s origin becomes the studio's origin first, since the window
/// goes nowhere else (see AppCore::allow_studio_origin). Any thread.
void navigate_main_window(const platform::AppHandle& app, std::string_view url);

}  // namespace zefra
