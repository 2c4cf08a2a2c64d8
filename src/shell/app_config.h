#pragma once
// The static configuration of the shell: identity, the one window, the embedded launcher page,
// the window icon and which windows get the page API. Fixed when the executable is built; nothing of it
// is read from disk at run time.

#include <expected>
#include <string>
#include <string_view>

#include "window/window_shell.h"

namespace zefra {

/// Assembles the configuration record from the compiled-in values and embedded files.
/// Pure and callable from any thread; an error only when an embedded file is unusable.
std::expected<window::AppConfig, std::string> app_config();

/// Checks that `png` is a `width` x `height` PNG with 8-bit RGBA pixels (its header only).
std::expected<void, std::string> check_rgba_png(std::string_view png, int width, int height);

namespace embedded {
/// launcher-ui/index.html, stored in the executable at build time.
std::string_view launcher_index_html();
/// icons/32x32.png, the default window icon, stored in the executable at build time.
std::string_view window_icon_png();
}  // namespace embedded

}  // namespace zefra
