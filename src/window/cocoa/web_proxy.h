#pragma once
// The web views' network proxy: the network settings' proxy (WebProxy) set on a web view's
// website data store before its first load, through the proxy configurations WKWebsiteDataStore
// takes from macOS 14 (Network.framework's nw_proxy_config). Without them, or for a proxy
// they cannot carry, WebKit follows the system's proxy settings, and the diagnostics say so.
// Main thread, but web_view_proxy_use (any thread).

#include <string>

#include "window/cocoa/objc_runtime.h"
#include "window/web_proxy_plan.h"
#include "window/window_shell.h"

namespace zefra::window::cocoa {

/// The website data store (WKWebsiteDataStore) of `web_view`'s configuration.
id web_view_data_store(id web_view);

/// Sets `proxy` on `data_store` where it can be; nothing for a direct route (no proxy
/// configuration expresses one) or a proxy the data store cannot take.
void apply_web_proxy(id data_store, const WebProxy& proxy);

/// Whether WKWebsiteDataStore takes proxy configurations on this system (macOS 14).
bool data_store_takes_proxies();

/// What the web views use for `proxy`, `takes_proxies` saying whether the data store takes
/// proxy configurations.
std::string proxy_use_text(const WebProxy& proxy, bool takes_proxies);

/// One Network.framework proxy configuration for `plan` (a plan of a kind it carries), owned
/// by the caller; nil when it cannot be made. Network.framework on macOS
/// (web_proxy_macos.cpp).
id make_proxy_configuration(const WebProxyPlan& plan);

}  // namespace zefra::window::cocoa
