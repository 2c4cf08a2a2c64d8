#pragma once
// The network proxy of the web views (WebKit's network process), set once before the first
// load.

#include <webkit2/webkit2.h>

#include "window/window_shell.h"

namespace zefra::window::gtk {

/// Custom proxy settings on the data manager of `context`: `proxy.proxy` for every address
/// but those in `proxy.bypass`, or none at all. WebKit otherwise follows the desktop's settings,
/// which may send the studio's loopback requests through a proxy. UI thread.
void apply_web_proxy(const WebProxy& proxy, WebKitWebContext* context);

}  // namespace zefra::window::gtk
