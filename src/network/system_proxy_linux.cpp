#include "network/system_proxy.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zefra::network {

namespace {

// GIO's desktop resolvers read the desktop's proxy settings through GSettings, which ends the
// process when no schema is installed where XDG_DATA_DIRS points (a trimmed environment, a
// sandbox). Without the proxy schema there are no desktop settings to follow anyway.
bool desktop_settings_readable() {
  // The desktop's settings live behind the session bus (dconf); with no session there is no
  // desktop to follow, and asking would start a bus of its own that outlives the shell. A
  // settings backend named in the environment (a keyfile) needs no bus.
  const char* backend = std::getenv("GSETTINGS_BACKEND");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool has_bus = (bus != nullptr && *bus != '\0') ||
                       (runtime != nullptr && *runtime != '\0' &&
                        ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
  if ((backend == nullptr || *backend == '\0') && !has_bus) return false;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // owned by GIO
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

}  // namespace

std::vector<std::string> system_proxies_for(std::string_view url) {
  std::vector<std::string> out;
  static const bool readable = desktop_settings_readable();
  if (!readable) return out;
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // owned by GIO
  if (resolver == nullptr) return out;
  GError* error = nullptr;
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

}  // namespace zefra::network
