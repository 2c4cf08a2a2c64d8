#pragma once
// The boot run's window actions: sending the window to the studio, and bringing the launcher
// back when the studio's backend is gone.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "window/window_shell.h"

namespace zefra {

/// Sends the window "main" to `url` whatever page it shows (the launcher or the studio): the
/// shell loads it itself, no page script does. `url`'s origin becomes the studio's origin
/// first, since the window goes nowhere else (see AppCore::allow_studio_origin). Any thread.
void navigate_main_window(const window::AppHandle& app, std::string_view url);

/// What a backend start hands its secret to (BackendStart::share_secret): the windows of
/// `app`, for the studio at that port. Any thread.
std::function<void(std::uint16_t, const std::string&)> share_secret_with(window::AppHandle app);

/// The backend serving `url` has ended: the window stops trusting its origin at once (a
/// program that takes the port later is never shown) and the launcher page is loaded again in
/// the window "main"; events sent afterwards reach that page. Any thread.
void return_to_launcher(const window::AppHandle& app, std::string_view url);

}  // namespace zefra
