#pragma once
// Where the web views keep website data on macOS, and the shell's cookies there. The web
// views use the app's own default WKWebsiteDataStore, which is persistent: storage,
// IndexedDB, caches and cookies survive a relaunch without anything set here.

#include <functional>

#include "window/window_backend.h"

namespace zefra::window::cocoa {

/// UI thread. Puts `cookie` into the default data store's cookie store; `done` once WebKit
/// has stored it (at once when the cookie cannot be made).
void add_shell_cookie(const ShellCookie& cookie, std::function<void()> done);

/// UI thread. Removes every website data type WebKit knows, of every origin and any age, from
/// the default data store; `done` once WebKit says it is gone (at once when there is no store).
/// WebKit groups the store's records by host, all 127.0.0.1 for the studio, so one port's data
/// cannot be taken without another's: the store goes whole.
void clear_website_data(std::function<void()> done);

/// The Set-Cookie header that makes `cookie` as window_backend.h says (HttpOnly, Lax, path
/// "/", no expiry).
std::string shell_cookie_header(const ShellCookie& cookie);

}  // namespace zefra::window::cocoa
