#include "window/gtk/web_process_recovery.h"

#include <memory>
#include <utility>

namespace zefra::window::gtk {
namespace {

void on_give_up_response(GtkDialog* dialog, gint, gpointer data) {
  // Taken out first: the quit may destroy the dialog, and with it this callback's data.
  auto quit = std::exchange(*static_cast<std::function<void()>*>(data), nullptr);
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(&on_give_up_response),
                                       data);
  if (quit) quit();
}

void delete_quit(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GtkWidget* show_give_up_dialog(GtkWindow* parent, const std::string& title,
                               const std::string& text, const std::string& detail,
                               std::function<void()> quit) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                                                 GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (!detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(&on_give_up_response),
                        new std::function<void()>(std::move(quit)), &delete_quit,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
  return dialog;
}

}  // namespace zefra::window::gtk
