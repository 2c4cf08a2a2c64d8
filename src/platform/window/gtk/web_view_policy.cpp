#include "platform/window/gtk/web_view_policy.h"

#include <cstdio>

#include "platform/window/gtk/glib_handles.h"
#include "platform/window/app_origin.h"
#include "platform/window/navigation_policy.h"
#include "report/shell_messages.h"

namespace zefra::platform::gtk {

using web::decide_navigation;
using web::is_in_origin;
using web::is_web_address;
using web::may_reload;
using web::NavigationRequest;
using web::NavigationVerdict;
namespace {

std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

/// Applies the verdict for a request that is not let through as it is. True when the view
/// may go on with it.
bool carry_out(NavigationGuard& g, NavigationVerdict verdict, const std::string& uri) {
  switch (verdict) {
    case NavigationVerdict::Allow:
      return true;
    case NavigationVerdict::LoadHere:
      webkit_web_view_load_uri(g.view, uri.c_str());
      return false;
    case NavigationVerdict::OpenOutside:
      open_in_default_browser(g.window, uri);
      return false;
    case NavigationVerdict::Cancel:
      shell_message("navigation to " + uri + " refused");
      return false;
  }
  return false;
}

NavigationVerdict judge(NavigationGuard& g, WebKitNavigationAction* action, const std::string& uri,
                        bool new_window) {
  if (g.refresh_origin) g.refresh_origin();
  const std::string& origin = g.studio_origin ? *g.studio_origin : std::string();
  const char* showing = webkit_web_view_get_uri(g.view);
  NavigationRequest r;
  r.uri = uri;
  r.studio_origin = origin;
  r.new_window = new_window;
  r.shell_initiated = !new_window && g.own_load && *g.own_load == uri;
  r.user_gesture = action && webkit_navigation_action_is_user_gesture(action);
  r.studio_showing = showing && is_in_origin(showing, origin);
  const auto verdict = decide_navigation(r);
  if (r.shell_initiated) g.own_load.reset();
  return verdict;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  auto& g = *static_cast<NavigationGuard*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (carry_out(g, judge(g, action, uri, new_window), uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

/// window.open: never a second window. The request is routed like a target=_blank link.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& g = *static_cast<NavigationGuard*>(data);
  const std::string uri = request_uri(action);
  (void)carry_out(g, judge(g, action, uri, /*new_window=*/true), uri);
  return nullptr;
}

}  // namespace

void attach_navigation_policy(NavigationGuard* guard) {
  g_signal_connect(guard->view, "decide-policy", G_CALLBACK(&on_decide_policy), guard);
  g_signal_connect(guard->view, "create", G_CALLBACK(&on_create), guard);
}

void load_own_page(NavigationGuard& guard, const std::string& uri) {
  guard.own_load = uri;
  webkit_web_view_load_uri(guard.view, uri.c_str());
}

void reload_studio_page(NavigationGuard& guard) {
  if (guard.refresh_origin) guard.refresh_origin();
  const char* uri = webkit_web_view_get_uri(guard.view);
  const std::string& origin = guard.studio_origin ? *guard.studio_origin : std::string();
  if (!uri || !may_reload(uri, origin)) return;
  webkit_web_view_reload(guard.view);
}

void open_in_default_browser(GtkWindow* parent, const std::string& uri) {
  if (!is_web_address(uri)) return;
  GError* raw = nullptr;
  if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &raw)) {
    GErrorPtr error(raw);
    shell_message("cannot open " + uri + " in the default browser: " +
                  (error ? std::string(error->message) : std::string("unknown error")));
  }
}

}  // namespace zefra::platform::gtk
