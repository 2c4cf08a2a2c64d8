#pragma once
// The proxy the desktop's settings give for one address: GNOME's (and KDE's through libproxy)
// and automatic configuration (PAC) through GIO's proxy resolver on Linux, the network
// preferences (SCDynamicStoreCopyProxies) on macOS.

#include <string>
#include <string_view>
#include <vector>

namespace zefra::network {

/// The proxies to try for `url`, in order, as addresses ("http://host:port",
/// "socks5://host:port") or "direct://" for going without one. Empty when the system could
/// not say (no resolver, a PAC file that failed). May block while a PAC file is fetched or
/// run: call it off the UI thread, once per download. Any thread.
std::vector<std::string> system_proxies_for(std::string_view url);

}  // namespace zefra::network
