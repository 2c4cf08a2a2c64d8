#pragma once
// The web context every web view of the shell shares, and where it keeps website data: the
// studio's storage, IndexedDB, caches and cookies stay in the data folder from launch to
// launch (its origin does not change, see backend/studio_port.h).

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

#include "window/window_backend.h"

#include "window/gtk/glib_handles.h"

namespace zefra::window::gtk {

/// UI thread, before the first web view. A context whose website data lives in `folder`
/// (caches in its "cache" folder) and whose cookies are kept in `folder`/cookies.sqlite,
/// accepting first-party cookies only. An empty `folder` (no data folder known): WebKit's
/// default context, whose data lasts as long as its defaults say.
GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& folder);

/// UI thread. Adds `cookie` to the cookie store of `context`; `done` once WebKit has it.
void add_shell_cookie(WebKitWebContext* context, const ShellCookie& cookie,
                      std::function<void()> done);

/// UI thread. Removes every kind of website data of every origin from `context`'s store;
/// `done` once WebKit has (whether or not it removed all of it).
void clear_website_data(WebKitWebContext* context, std::function<void()> done);

}  // namespace zefra::window::gtk
