#include "window/gtk/website_data.h"

namespace zefra::window::gtk {

GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& folder) {
  if (folder.empty()) {
    return GObjectPtr<WebKitWebContext>(
        WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default())));
  }
  const std::string data = folder.string();
  const std::string cache = (folder / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // Without a storage WebKitGTK keeps cookies in memory only, so a login or a setting the
  // studio keeps in a cookie would be gone at the next launch.
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager.get());
  const std::string cookie_file = (folder / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The studio's own cookies only: a page it embeds cannot leave one behind.
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  return GObjectPtr<WebKitWebContext>(
      webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace zefra::window::gtk
