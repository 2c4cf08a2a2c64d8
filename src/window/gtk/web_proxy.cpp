#include "window/gtk/web_proxy.h"

#include <webkit2/webkit2.h>

#include <vector>

#include "window/web_proxy_plan.h"

namespace zefra::window::gtk {

void apply_web_proxy(const WebProxy& proxy, WebKitWebContext* context) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
  if (proxy.proxy.empty()) {
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  std::vector<const char*> ignore;
  for (const auto& host : proxy.bypass) ignore.push_back(host.c_str());
  ignore.push_back(nullptr);
  WebKitNetworkProxySettings* settings =
      webkit_network_proxy_settings_new(proxy.proxy.c_str(), ignore.data());
  webkit_website_data_manager_set_network_proxy_settings(
      manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace zefra::window::gtk

namespace zefra::window {

// WebKitGTK takes every proxy address curl does (http, https, socks) as it is.
std::string web_view_proxy_use(const WebProxy& proxy) { return web_proxy_applied_text(proxy); }

}  // namespace zefra::window
