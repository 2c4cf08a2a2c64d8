#include "window/cocoa/web_proxy.h"

#include "window/cocoa/apple_api.h"
#include "window/cocoa/foundation.h"

namespace zefra::window::cocoa {

id web_view_data_store(id web_view) {
  return send(send(web_view, apple::configuration), apple::websiteDataStore);
}

bool data_store_takes_proxies() {
  return send(apple::WKWebsiteDataStore, apple::instancesRespondToSelector,
              apple::setProxyConfigurations.sel());
}

std::string proxy_use_text(const WebProxy& proxy, bool takes_proxies) {
  const WebProxyPlan plan = plan_web_proxy(proxy);
  // No proxy configuration says "direct": without one WebKit follows the system's settings,
  // a proxy auto-configuration among them.
  if (plan.kind == WebProxyKind::Direct) {
    return web_proxy_not_applied_text(proxy, "a direct route cannot be set for the web view");
  }
  if (!takes_proxies) {
    return web_proxy_not_applied_text(proxy, "this macOS sets no proxy for a web view (macOS 14 does)");
  }
  if (plan.kind == WebProxyKind::Unsupported) return web_proxy_not_applied_text(proxy, plan.problem);
  return web_proxy_applied_text(proxy);
}

void apply_web_proxy(id data_store, const WebProxy& proxy) {
  const WebProxyPlan plan = plan_web_proxy(proxy);
  if (plan.kind == WebProxyKind::Direct || plan.kind == WebProxyKind::Unsupported) return;
  if (data_store == nil ||
      !send(data_store, apple::respondsToSelector, apple::setProxyConfigurations.sel())) {
    return;
  }
  const Owned config(make_proxy_configuration(plan));
  if (!config) return;
  send(data_store, apple::setProxyConfigurations, send(apple::NSArray, apple::arrayWithObject, config.get()));
}

}  // namespace zefra::window::cocoa
