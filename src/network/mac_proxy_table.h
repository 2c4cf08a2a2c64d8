#pragma once
// The macOS network preferences' proxy dictionary (what SCDynamicStoreCopyProxies returns),
// as a plain structure, and the proxy it gives for one address. Portable, so that the mapping
// is tested on every system; system_proxy_macos.cpp fills the structure. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zefra::network {

struct MacProxyEntry {
  bool enabled = false;
  std::string host;
  std::optional<int> port;
};

struct MacProxyTable {
  MacProxyEntry http;   // HTTPEnable, HTTPProxy, HTTPPort
  MacProxyEntry https;  // HTTPSEnable, HTTPSProxy, HTTPSPort
  MacProxyEntry socks;  // SOCKSEnable, SOCKSProxy, SOCKSPort
  bool pac_enabled = false;       // ProxyAutoConfigEnable
  std::string pac_url;            // ProxyAutoConfigURLString
  bool exclude_simple_hostnames = false;  // ExcludeSimpleHostnames
  std::vector<std::string> exceptions;    // ExceptionsList: "*.local", "169.254/16", "host"
};

/// The proxies for `url` under `table`, as system_proxies_for gives them: the HTTPS proxy for
/// https addresses and the HTTP one for http, then SOCKS; "direct://" for an excepted host or
/// when none is on. Empty when the answer is in a PAC file, which only the system can run.
std::vector<std::string> mac_proxies_for(const MacProxyTable& table, std::string_view url);

}  // namespace zefra::network
