#pragma once
// What the user sees when the studio page's web process ended: the launcher page (loaded
// again by the window shell) with an error and its retry button, which starts a new boot run.

#include "window/window_shell.h"

namespace zefra {

/// The error shown on the launcher page.
inline constexpr std::string_view kStudioPageGoneError =
    "The studio page stopped unexpectedly (its web process ended). Retry to start the studio "
    "again.";

/// The hook the window shell calls on the UI thread: an error event for the launcher page.
window::StudioPageGoneHook make_studio_page_gone_hook();

}  // namespace zefra
