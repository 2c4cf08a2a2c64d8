#pragma once
// Applies the navigation rules (web/navigation_policy.h) to one web view: top-frame and frame
// navigations, new-window requests and links for the default browser.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace zefra::platform::gtk {

/// One view's navigation state. UI thread only; must outlive the view's signal handlers.
struct NavigationGuard {
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  /// The studio's current origin ("http://127.0.0.1:8123"), shared by every window; empty
  /// until a boot run announced the studio.
  const std::string* studio_origin = nullptr;
  /// The app-origin address the shell itself is loading; a page cannot set it.
  std::optional<std::string> own_load;
  /// Called before every decision: brings `*studio_origin` up to what other threads announced
  /// (a withdrawn origin counts from the moment it was withdrawn). May be empty.
  std::function<void()> refresh_origin;
};

/// Connects decide-policy and create on `guard->view`.
void attach_navigation_policy(NavigationGuard* guard);

/// Loads `uri` (an app-origin page) as the shell's own navigation.
void load_own_page(NavigationGuard& guard, const std::string& uri);

/// Ctrl+R, F5: reloads the page on show when may_reload allows it; otherwise nothing.
void reload_studio_page(NavigationGuard& guard);

/// Hands an http(s) address to the user's default browser. Through GIO's default handler for
/// the scheme on Linux (the desktop portal inside a sandboxed package); macOS would use
/// NSWorkspace openURL. A failure is written to standard error.
void open_in_default_browser(GtkWindow* parent, const std::string& uri);

}  // namespace zefra::platform::gtk
