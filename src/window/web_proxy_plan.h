#pragma once
// The web views' proxy (WebProxy, window_shell.h) as a toolkit that takes one proxy server of a
// given kind can carry it, and what the diagnostics say the web views use. No toolkit here: the
// Cocoa window applies a plan through Network.framework's proxy configurations, the GTK window
// hands WebKitGTK the address as it is. Any thread.

#include <string>
#include <string_view>
#include <vector>

#include "window/window_shell.h"

namespace zefra::window {

enum class WebProxyKind {
  Direct,        ///< no proxy
  HttpConnect,   ///< an HTTP proxy, reached in the clear; https addresses through CONNECT
  HttpsConnect,  ///< the same over TLS to the proxy ("https://" proxy addresses)
  Socks5,        ///< a SOCKS 5 proxy ("socks5://", "socks5h://")
  Unsupported,   ///< a proxy of another kind, or an address that does not parse
};

/// One proxy server and the names that never go through it.
struct WebProxyPlan {
  WebProxyKind kind = WebProxyKind::Direct;
  std::string host;
  int port = 0;
  std::string user, password;  // percent-decoded from the address's user part; may be empty
  std::vector<std::string> excluded;  // the loopback names of WebProxy::bypass
  std::string problem;  // for Unsupported: why, in words (without the address's credentials)
};

/// The plan for `proxy`. A port the address does not give is curl's for its kind (1080, and
/// 443 for "https://"), as the app's own downloads reach the same proxy.
WebProxyPlan plan_web_proxy(const WebProxy& proxy);

/// The diagnostics' line when the web views take `proxy` as it is: the proxy (credentials
/// masked) and the names that go direct, or that no proxy is used.
std::string web_proxy_applied_text(const WebProxy& proxy);

/// The line when they cannot take it: `why`, and that the web views follow the system's proxy
/// settings instead.
std::string web_proxy_not_applied_text(const WebProxy& proxy, std::string_view why);

}  // namespace zefra::window
