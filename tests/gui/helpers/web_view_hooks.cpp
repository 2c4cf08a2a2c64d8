#include "gui/helpers/web_view_hooks.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace zefra::test_hooks {
namespace {

std::function<void(const std::string&)>* g_log = nullptr;

gboolean on_inspector_shown(WebKitWebInspector*, gpointer how) {
  (*g_log)(std::string("inspector ") + static_cast<const char*>(how));
  return FALSE;  // WebKit shows it as it would
}

void watch_inspector_of(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(widget));
    g_signal_connect(inspector, "attach", G_CALLBACK(&on_inspector_shown),
                     const_cast<char*>("attached"));
    g_signal_connect(inspector, "open-window", G_CALLBACK(&on_inspector_shown),
                     const_cast<char*>("window"));
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_foreach(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { watch_inspector_of(child); },
        nullptr);
  }
}

void mock_capture_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    g_object_set(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget)),
                 "enable-mock-capture-devices", TRUE, nullptr);
    (*g_log)("mock-capture on");
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_foreach(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { mock_capture_in(child); },
        nullptr);
  }
}

gboolean answer_questions(gpointer data) {
  const bool allow = GPOINTER_TO_INT(data) != 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* widget = static_cast<GtkWidget*>(l->data);
    if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    gchar* text = nullptr;
    g_object_get(widget, "message-type", &type, "text", &text, nullptr);
    if (type == GTK_MESSAGE_QUESTION) {
      (*g_log)(std::string("question ") + (text ? text : ""));
      gtk_dialog_response(GTK_DIALOG(widget), allow ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_REJECT);
    }
    g_free(text);
  }
  g_list_free(all);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void install_web_view_hooks(std::function<void(const std::string&)> log) {
  g_log = new std::function<void(const std::string&)>(std::move(log));
  if (const char* mock = std::getenv("ZEFRA_TEST_MOCK_CAPTURE"); mock && std::string(mock) == "1") {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) mock_capture_in(static_cast<GtkWidget*>(l->data));
    g_list_free(all);
  }
  {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) watch_inspector_of(static_cast<GtkWidget*>(l->data));
    g_list_free(all);
  }
  if (const char* answer = std::getenv("ZEFRA_TEST_PERMISSION_ANSWER")) {
    g_timeout_add(100, &answer_questions, GINT_TO_POINTER(std::string(answer) == "allow"));
  }
}

}  // namespace zefra::test_hooks
