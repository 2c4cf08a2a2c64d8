// The page's full screen, permission requests and inspector, handed to the core. WebKitGTK
// makes the toplevel window full screen itself once the core lets an element go full
// screen, and leaves it on Escape; the window's state events follow as for F11.

#include "window/gtk/page_requests.h"

#include <memory>
#include <utility>
#include <vector>

namespace zefra::window::gtk {
namespace {

NativeWindow& native(gpointer data) { return *static_cast<NativeWindow*>(data); }

gboolean on_enter_fullscreen(WebKitWebView*, gpointer data) {
  NativeWindow& w = native(data);
  return w.backend->events().on_page_fullscreen(w.label, true) ? FALSE : TRUE;
}

gboolean on_leave_fullscreen(WebKitWebView*, gpointer data) {
  NativeWindow& w = native(data);
  w.backend->events().on_page_fullscreen(w.label, false);
  return FALSE;  // WebKit brings the window back
}

/// What `request` asks for; empty for a kind the shell never grants.
std::vector<Permission> permissions_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::vector<Permission> asked;
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      asked.push_back(Permission::Microphone);
    }
    if (webkit_user_media_permission_is_for_video_device(media)) {
      asked.push_back(Permission::Camera);
    }
    return asked;  // a screen capture asks for neither: refused
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {Permission::Notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Permission::Location};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {Permission::ClipboardRead};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {Permission::DeviceInfo};
  return {};
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  NativeWindow& w = native(data);
  // WebKitGTK names no requesting frame: the document the view shows stands for it.
  const char* uri = webkit_web_view_get_uri(view);
  std::shared_ptr<WebKitPermissionRequest> held(
      WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), [](WebKitPermissionRequest* r) {
        g_object_unref(r);
      });
  w.backend->events().on_permission_request(w.label, uri ? uri : "", permissions_of(request),
                                            [held](bool allowed) {
                                              if (allowed) {
                                                webkit_permission_request_allow(held.get());
                                              } else {
                                                webkit_permission_request_deny(held.get());
                                              }
                                            });
  return TRUE;
}

using Answer = std::function<void(std::optional<bool>)>;

void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
  auto answer = std::exchange(*static_cast<Answer*>(data), nullptr);
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(&on_question_response),
                                       data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!answer) return;
  if (response == GTK_RESPONSE_ACCEPT) {
    answer(true);
  } else if (response == GTK_RESPONSE_REJECT) {
    answer(false);
  } else {
    answer(std::nullopt);  // closed, or gone with its window
  }
}

void delete_answer(gpointer data, GClosure*) { delete static_cast<Answer*>(data); }

}  // namespace

void handle_page_requests(NativeWindow& w, const WindowSpec& ws) {
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  // getUserMedia exists only with it; every request still goes through the core.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, ws.inspector ? TRUE : FALSE);
  g_signal_connect(w.view, "enter-fullscreen", G_CALLBACK(&on_enter_fullscreen), &w);
  g_signal_connect(w.view, "leave-fullscreen", G_CALLBACK(&on_leave_fullscreen), &w);
  g_signal_connect(w.view, "permission-request", G_CALLBACK(&on_permission_request), &w);
}

void GtkBackend::show_inspector(std::string_view label) {
  NativeWindow* w = find(label);
  if (!w) return;
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  if (!webkit_settings_get_enable_developer_extras(settings)) return;
  webkit_web_inspector_show(webkit_web_view_get_inspector(w->view));
}

void GtkBackend::ask_permission(std::string_view label, const PermissionQuestion& question,
                                std::function<void(std::optional<bool>)> answer) {
  NativeWindow* w = find(label);
  if (!w) {
    answer(std::nullopt);
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(w->window.get()),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           question.text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Don't Allow", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Allow", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  g_signal_connect_data(dialog, "response", G_CALLBACK(&on_question_response),
                        new Answer(std::move(answer)), &delete_answer,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
}

}  // namespace zefra::window::gtk
