// The window: its creation from the configuration, its page's loading, and its end.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/window/gtk/gtk_core.h"
#include "platform/window/app_origin.h"
#include "report/shell_messages.h"

namespace zefra::platform::gtk {

void GtkCore::create_window(const WindowConfig& wc) {
  auto rec = std::make_unique<WindowRecord>();
  rec->core = this;
  rec->label = wc.label;
  rec->api = std::find(config_.api_windows.begin(), config_.api_windows.end(), wc.label) !=
             config_.api_windows.end();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  rec->window.reset(GTK_WIDGET(g_object_ref(window)));
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, wc.title.c_str());
  gtk_window_set_default_size(win, wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (wc.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  restore_place(*rec, wc);

  const GdkRGBA background{wc.background.r / 255.0, wc.background.g / 255.0,
                           wc.background.b / 255.0, wc.background.a / 255.0};
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  GCharPtr colour(gdk_rgba_to_string(&background));
  const std::string rule = std::string("window { background-color: ") + colour.get() + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  rec->content.reset(webkit_user_content_manager_new());
  if (rec->api) install_page_api(*rec);

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", rec->content.get(), nullptr));
  rec->view = WEBKIT_WEB_VIEW(view);
  webkit_web_view_set_background_color(rec->view, &background);
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkCore::on_load_changed), rec.get());
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(&GtkCore::on_web_process_terminated), rec.get());
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkCore::on_window_destroy), rec.get());

  rec->nav = NavigationGuard{rec->view, win, &studio_origin_, std::nullopt,
                             [this] { take_announced_origin(); }};
  attach_navigation_policy(&rec->nav);
  rec->keys = KeyTargets{win, rec->view, [this] { request_exit(); },
                         [r = rec.get()] { reload_studio_page(r->nav); }};
  attach_key_bindings(&rec->keys);

  rec->home_url = web::app_url(wc.url);
  load_own_page(rec->nav, rec->home_url);
  gtk_widget_show_all(window);

  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(wc.label);
  }
  windows_.insert_or_assign(wc.label, std::move(rec));
}

void GtkCore::on_window_destroy(GtkWidget*, gpointer data) {
  auto* rec = static_cast<WindowRecord*>(data);
  rec->core->forget_window(rec->label);
}

void GtkCore::forget_window(const std::string& label) {
  auto node = windows_.extract(label);
  if (node.empty()) return;
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(label);
  }
  WindowRecord* rec = node.mapped().get();
  remember_place(*rec);
  if (rec->early_done) std::exchange(rec->early_done, nullptr)();
  g_signal_handlers_disconnect_by_data(rec->view, rec);
  g_signal_handlers_disconnect_by_data(rec->content.get(), rec);
  g_signal_handlers_disconnect_by_data(rec->window.get(), rec);
  if (windows_.empty()) request_exit();
}

void GtkCore::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* rec = static_cast<WindowRecord*>(data);
  if (event == WEBKIT_LOAD_FINISHED) rec->page_losses_in_a_row = 0;
  // Held scripts are for the launcher: a load that ended without one committed (a studio
  // load cut short by the shell's own load of the launcher) does not release them.
  if (event == WEBKIT_LOAD_FINISHED && !rec->first_page_loaded && rec->app_page_committed) {
    rec->first_page_loaded = true;
    auto held = rec->early_scripts.drain();
    if (held.dropped > 0) {
      shell_message(std::to_string(held.dropped) +
                    " batches of page messages were dropped while no page could take them (the "
                    "newest " + std::to_string(held.scripts.size()) + " were kept)");
    }
    for (const auto& script : held.scripts) evaluate(view, launcher_only(script));
    if (rec->early_done) std::exchange(rec->early_done, nullptr)();
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<WindowRecord*>(data)->app_page_committed = uri && web::is_app_origin(uri);
}

}  // namespace zefra::platform::gtk
