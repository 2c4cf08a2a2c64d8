// The web process ending: the user always gets a way forward. With the studio on show, the
// launcher comes back with an error and its retry button (through the shell's hook); with the
// launcher on show, it is loaded again; when loading it keeps failing, a native message offers
// to quit.

#include "platform/window/gtk/web_process_recovery.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/window/gtk/gtk_core.h"
#include "platform/window/navigation_policy.h"
#include "report/shell_messages.h"

namespace zefra::platform::gtk {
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

GtkWidget* show_give_up_dialog(GtkWindow* parent, const std::string& detail,
                               std::function<void()> quit) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                                                 GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", kGiveUpText);
  gtk_window_set_title(GTK_WINDOW(dialog), kGiveUpTitle);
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

void GtkCore::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
  auto* rec = static_cast<WindowRecord*>(data);
  rec->core->recover_page(*rec, reason);
}

void GtkCore::recover_page(WindowRecord& rec, WebKitWebProcessTerminationReason reason) {
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was stopped"
                                                                       : "crashed";
  shell_message("the web process of window " + rec.label + " " + why);
  // A web process that cannot even load the launcher page would otherwise restart forever.
  if (++rec.page_losses_in_a_row > kMaxPageLossesInARow) {
    shell_message("the window's page cannot be shown; giving up");
    // Once: no page loads after this, so no web process ends again.
    if (rec.page_losses_in_a_row == kMaxPageLossesInARow + 1) {
      const std::string detail = builder_.run_summary ? builder_.run_summary() : std::string();
      show_give_up_dialog(GTK_WINDOW(rec.window.get()), detail, [this] { request_exit(); });
    }
    return;
  }
  const char* showing = webkit_web_view_get_uri(rec.view);
  const bool studio_showing = showing && web::is_in_origin(showing, studio_origin_);
  rec.first_page_loaded = false;
  rec.app_page_committed = false;
  load_own_page(rec.nav, rec.home_url);
  if (studio_showing && builder_.on_studio_page_gone) {
    builder_.on_studio_page_gone(handle(), rec.label);
  }
}

}  // namespace zefra::platform::gtk
