// The native window and its web view: made as the core asks, its primitives, and its
// signals handed to the core as they come.

#include <cstdio>
#include <utility>

#include "window/gtk/gtk_backend.h"
#include "window/gtk/key_bindings.h"
#include "window/gtk/page_requests.h"
#include "window/gtk/present_window.h"

namespace zefra::window::gtk {
namespace {

constexpr auto kSetAside = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                           GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED |
                           GDK_WINDOW_STATE_RIGHT_TILED | GDK_WINDOW_STATE_BOTTOM_TILED |
                           GDK_WINDOW_STATE_LEFT_TILED;

NativeWindow& native(gpointer data) { return *static_cast<NativeWindow*>(data); }

std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  NativeWindow& w = native(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    w.backend->events().on_load_committed(w.label, uri ? uri : "");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    w.backend->events().on_load_finished(w.label);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  NativeWindow& w = native(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);
  const bool gesture = action && webkit_navigation_action_is_user_gesture(action);
  bool go_on = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    w.backend->events().on_new_window(w.label, uri, gesture);
  } else {
    go_on = w.backend->events().on_navigation(w.label, uri, gesture);
  }
  if (go_on) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

/// window.open: the core routes it; WebKit never gets a second view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  NativeWindow& w = native(data);
  w.backend->events().on_new_window(w.label, request_uri(action),
                                    action && webkit_navigation_action_is_user_gesture(action));
  return nullptr;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  NativeWindow& w = native(data);
  const PageLoss why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageLoss::OutOfMemory
                       : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? PageLoss::Stopped
                                                                          : PageLoss::Crashed;
  w.backend->events().on_page_lost(w.label, why);
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  NativeWindow& w = native(data);
  // WebKitGTK names no sending frame here: the address the view shows stands for it.
  const char* sender = webkit_web_view_get_uri(w.view);
  std::string message;
  if (jsc_value_is_string(value)) {
    GCharPtr text(jsc_value_to_string(value));
    if (text) message = text.get();
  }
  const auto answer = w.backend->events().on_script_message(w.label, sender ? sender : "", message);
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    return TRUE;
  }
  GObjectPtr<JSCValue> result(
      jsc_value_new_from_json(jsc_value_get_context(value), answer->c_str()));
  webkit_script_message_reply_return_value(reply, result.get());
  return TRUE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  NativeWindow& w = native(data);
  return w.backend->events().on_key(
      w.label, key_press_of(event->keyval, static_cast<GdkModifierType>(event->state)));
}

// The position as gtk_window_move takes it back (the frame's, with a window manager); the
// size as the event has it: gtk_window_get_size still answers the old one here.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  NativeWindow& w = native(data);
  Rect now{0, 0, event->width, event->height};
  gtk_window_get_position(GTK_WINDOW(widget), &now.x, &now.y);
  w.backend->events().on_window_moved(w.label, now);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  NativeWindow& w = native(data);
  const GdkWindowState state = event->new_window_state;
  w.backend->events().on_window_state(w.label, (state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
                                      (state & kSetAside) != 0);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  NativeWindow& w = native(data);
  w.backend->forget(&w);
}

void install_page_api(NativeWindow& w, const PageApiSpec& api) {
  const std::string allow = api.origin_prefix + "*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      api.script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(w.content.get(), script);
  webkit_user_script_unref(script);
  const std::string signal = "script-message-with-reply-received::" + api.handler;
  g_signal_connect(w.content.get(), signal.c_str(), G_CALLBACK(&on_page_message), &w);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      w.content.get(), api.handler.c_str(), nullptr);
}

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
  GError* raw = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);  // a script that failed is the page's business
  (*done)();
}

}  // namespace

NativeWindow* GtkBackend::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

NativeWindow* GtkBackend::window_of(WebKitWebView* view) {
  for (auto& [label, w] : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

std::vector<Rect> GtkBackend::work_areas() {
  std::vector<Rect> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    const Rect area{r.x, r.y, r.width, r.height};
    if (monitor == primary) {
      areas.insert(areas.begin(), area);
    } else {
      areas.push_back(area);
    }
  }
  return areas;
}

void GtkBackend::create_window(const WindowSpec& ws) {
  auto rec = std::make_unique<NativeWindow>();
  NativeWindow& w = *rec;
  w.backend = this;
  w.label = ws.label;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w.window.reset(GTK_WIDGET(g_object_ref(window)));
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, ws.title.c_str());
  gtk_window_set_default_size(win, ws.size.width, ws.size.height);
  GdkGeometry hints{};
  hints.min_width = ws.minimum.width;
  hints.min_height = ws.minimum.height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (ws.at) {
    gtk_window_set_position(win, GTK_WIN_POS_NONE);
    gtk_window_move(win, ws.at->x, ws.at->y);
  } else if (ws.centered) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }
  if (ws.maximized) gtk_window_maximize(win);
  g_signal_connect(window, "configure-event", G_CALLBACK(&on_configure), &w);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&on_window_state), &w);

  const GdkRGBA background{ws.background.r / 255.0, ws.background.g / 255.0,
                           ws.background.b / 255.0, ws.background.a / 255.0};
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  GCharPtr colour(gdk_rgba_to_string(&background));
  const std::string rule = std::string("window { background-color: ") + colour.get() + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  w.content.reset(webkit_user_content_manager_new());
  if (ws.page_api) install_page_api(w, *ws.page_api);

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                   w.content.get(), nullptr));
  w.view = WEBKIT_WEB_VIEW(view);
  webkit_web_view_set_background_color(w.view, &background);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), &w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), &w);
  g_signal_connect(view, "create", G_CALLBACK(&on_create), &w);
  handle_page_requests(w, ws);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(&on_destroy), &w);
  g_signal_connect(window, "key-press-event", G_CALLBACK(&on_key_press), &w);

  windows_.insert_or_assign(ws.label, std::move(rec));
  gtk_widget_show_all(window);
}

void GtkBackend::forget(NativeWindow* window) {
  auto node = windows_.extract(window->label);
  if (node.empty()) return;
  NativeWindow& w = *node.mapped();
  g_signal_handlers_disconnect_by_data(w.view, &w);
  g_signal_handlers_disconnect_by_data(w.content.get(), &w);
  g_signal_handlers_disconnect_by_data(w.window.get(), &w);
  if (events_) events_->on_window_closed(w.label);
}

void GtkBackend::destroy_window(std::string_view label) {
  if (NativeWindow* w = find(label)) gtk_widget_destroy(w->window.get());
}

void GtkBackend::load_uri(std::string_view label, std::string_view uri) {
  if (NativeWindow* w = find(label)) webkit_web_view_load_uri(w->view, std::string(uri).c_str());
}

void GtkBackend::reload(std::string_view label) {
  if (NativeWindow* w = find(label)) webkit_web_view_reload(w->view);
}

std::string GtkBackend::current_uri(std::string_view label) {
  NativeWindow* w = find(label);
  const char* uri = w ? webkit_web_view_get_uri(w->view) : nullptr;
  return uri ? uri : "";
}

void GtkBackend::evaluate(std::string_view label, std::string_view script,
                          std::function<void()> done) {
  NativeWindow* w = find(label);
  if (!w) {
    if (done) done();
    return;
  }
  auto* pending = done ? new std::function<void()>(std::move(done)) : nullptr;
  webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr,
                                      pending ? &on_evaluated : nullptr, pending);
}

void GtkBackend::present(std::string_view label) {
  if (NativeWindow* w = find(label)) present_toplevel(GTK_WINDOW(w->window.get()));
}

double GtkBackend::zoom(std::string_view label) {
  NativeWindow* w = find(label);
  return w ? webkit_web_view_get_zoom_level(w->view) : 1.0;
}

void GtkBackend::set_zoom(std::string_view label, double level) {
  if (NativeWindow* w = find(label)) webkit_web_view_set_zoom_level(w->view, level);
}

void GtkBackend::toggle_fullscreen(std::string_view label) {
  NativeWindow* w = find(label);
  if (!w) return;
  GtkWindow* window = GTK_WINDOW(w->window.get());
  GdkWindow* native_window = gtk_widget_get_window(GTK_WIDGET(window));
  const bool full =
      native_window && (gdk_window_get_state(native_window) & GDK_WINDOW_STATE_FULLSCREEN);
  if (full) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

}  // namespace zefra::window::gtk
