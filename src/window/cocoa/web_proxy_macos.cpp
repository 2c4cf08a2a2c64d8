// The Network.framework half of the web views' proxy, and what the diagnostics say of it.

#include <string>

#include "window/cocoa/apple_api.h"
#include "window/cocoa/foundation.h"
#include "window/cocoa/web_proxy.h"

namespace zefra::window {
namespace cocoa {

id make_proxy_configuration(const WebProxyPlan& plan) {
  const std::string port = std::to_string(plan.port);
  const Owned endpoint(nw_endpoint_create_host(plan.host.c_str(), port.c_str()));
  if (!endpoint) return nil;
  id config = nil;
  if (plan.kind == WebProxyKind::Socks5) {
    config = nw_proxy_config_create_socksv5(endpoint.get());
  } else {
    // TLS to the proxy itself for an https:// proxy address; none for http://.
    const Owned tls(plan.kind == WebProxyKind::HttpsConnect ? nw_tls_create_options() : nil);
    config = nw_proxy_config_create_http_connect(endpoint.get(), tls.get());
  }
  if (config == nil) return nil;
  if (!plan.user.empty()) {
    nw_proxy_config_set_username_and_password(config, plan.user.c_str(),
                                              plan.password.empty() ? nullptr : plan.password.c_str());
  }
  for (const auto& name : plan.excluded) nw_proxy_config_add_excluded_domain(config, name.c_str());
  return config;
}

}  // namespace cocoa

std::string web_view_proxy_use(const WebProxy& proxy) {
  const cocoa::AutoreleasePool pool;
  return cocoa::proxy_use_text(proxy, cocoa::data_store_takes_proxies());
}

}  // namespace zefra::window
