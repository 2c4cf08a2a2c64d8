#pragma once
// What a page asks of its window beyond navigation: an element full screen, the permissions
// (microphone, camera, notifications, clipboard, location) and, with --inspect, the Web
// Inspector. Glue: each request goes to the core, which decides. UI thread only.

#include "window/gtk/gtk_backend.h"

namespace zefra::window::gtk {

/// Sets up `w`'s web view for the requests `ws` allows and connects their signals (to `w`,
/// disconnected with the view's other handlers).
void handle_page_requests(NativeWindow& w, const WindowSpec& ws);

}  // namespace zefra::window::gtk
