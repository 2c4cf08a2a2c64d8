/*
 * Asks GIO's default proxy resolver which proxies apply to a URL and copies its answer into
 * strings; having no resolver and a failed lookup both give an empty list.
 */
#include "platform/os/system_proxy.h"

#include <gio/gio.h>

namespace zefra::platform {

std::vector<std::string> system_proxies_for(std::string_view url) {
  std::vector<std::string> out;
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // owned by GIO
  if (resolver == nullptr) return out;
  GError* error = nullptr;
  // The C call needs a terminating null, which a string_view does not promise.
  const std::string text(url);
  gchar** proxies = g_proxy_resolver_lookup(resolver, text.c_str(), nullptr, &error);
  if (proxies == nullptr) {
    if (error != nullptr) g_error_free(error);
    return out;
  }
  for (gchar** p = proxies; *p != nullptr; ++p) out.emplace_back(*p);
  g_strfreev(proxies);
  return out;
}

}  // namespace zefra::platform
