#include "window/gtk/website_data.h"

#include <memory>
#include <utility>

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

void add_shell_cookie(WebKitWebContext* context, const ShellCookie& cookie,
                      std::function<void()> done) {
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(context));
  // A host-only cookie (no leading dot) for this run only: -1 is no expiry date, so the
  // cookie store never writes it to its file.
  SoupCookie* raw = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                    cookie.host.c_str(), "/", -1);
  soup_cookie_set_http_only(raw, TRUE);
  // Lax, not Strict: the window's first visit to the studio is a navigation the launcher
  // page (the app scheme, another site) starts, and a Strict cookie would not go with it.
  // Lax still keeps it from any request another site's page makes in the background.
  soup_cookie_set_same_site_policy(raw, SOUP_SAME_SITE_POLICY_LAX);
  webkit_cookie_manager_add_cookie(
      cookies, raw, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
        GError* raw_error = nullptr;
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw_error);
        GErrorPtr error(raw_error);
        if (*finish) (*finish)();
      },
      new std::function<void()>(std::move(done)));
  soup_cookie_free(raw);
}

void clear_website_data(WebKitWebContext* context, std::function<void()> done) {
  // A time span of 0: whatever age the data has.
  webkit_website_data_manager_clear(
      webkit_web_context_get_website_data_manager(context), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
        GError* raw_error = nullptr;
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                 &raw_error);
        GErrorPtr error(raw_error);
        if (*finish) (*finish)();
      },
      new std::function<void()>(std::move(done)));
}

}  // namespace zefra::window::gtk
