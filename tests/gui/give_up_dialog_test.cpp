// The message the window shows once it has given up reloading its page: it appears as a
// dialog among the application's windows, says what is known of the run, and its Quit ends
// the run loop. In this process, on the test display (held under the display lock).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/helpers/display_test.h"
#include "window/gtk/web_process_recovery.h"
#include "window/page_loss.h"

namespace zefra::window::gtk {
namespace {

/// The message dialogs among the toplevels.
std::vector<GtkMessageDialog*> message_dialogs() {
  std::vector<GtkMessageDialog*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data)) out.push_back(GTK_MESSAGE_DIALOG(l->data));
  }
  g_list_free(all);
  return out;
}

std::string string_property(gpointer object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

class GiveUpDialog : public gui_test::DisplayTest {};

TEST_F(GiveUpDialog, ShowsTheRunsStateAndQuitEndsTheLoop) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(parent);
  ASSERT_TRUE(message_dialogs().empty());

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int quits = 0;
  const std::string detail = "Last error: FFmpeg download failed\nInstall it, then retry.";
  // With the window core's words, as the backend is given them.
  GtkWidget* shown =
      show_give_up_dialog(GTK_WINDOW(parent), kGiveUpTitle, kGiveUpText, detail, [&] {
        ++quits;
        g_main_loop_quit(loop);
      });

  const auto dialogs = message_dialogs();
  ASSERT_EQ(dialogs.size(), 1u) << "no message among the windows";
  GtkMessageDialog* dialog = dialogs[0];
  EXPECT_EQ(GTK_WIDGET(dialog), shown);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(dialog)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent));
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(dialog))), kGiveUpTitle);
  EXPECT_EQ(string_property(dialog, "text"), kGiveUpText);
  EXPECT_EQ(string_property(dialog, "secondary-text"), detail);

  GtkWidget* quit =
      gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  ASSERT_NE(quit, nullptr) << "no Quit button";
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(quit))), "_Quit");

  // Pressed from inside the loop; the loop must end by the button, not by the deadline.
  g_idle_add(
      [](gpointer button) -> gboolean {
        gtk_button_clicked(GTK_BUTTON(button));
        return G_SOURCE_REMOVE;
      },
      quit);
  bool timed_out = false;
  std::pair<GMainLoop*, bool*> deadline_data{loop, &timed_out};
  const guint deadline = g_timeout_add_seconds(
      20,
      [](gpointer data) -> gboolean {
        auto* flag = static_cast<std::pair<GMainLoop*, bool*>*>(data);
        *flag->second = true;
        g_main_loop_quit(flag->first);
        return G_SOURCE_REMOVE;
      },
      &deadline_data);
  g_main_loop_run(loop);
  EXPECT_FALSE(timed_out) << "Quit did not end the loop";
  if (!timed_out) g_source_remove(deadline);
  EXPECT_EQ(quits, 1);
  // A second answer (the message closed after Quit) asks for nothing more.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  EXPECT_EQ(quits, 1);

  // The message goes with its window.
  gtk_widget_destroy(parent);
  while (gtk_events_pending()) gtk_main_iteration();
  EXPECT_TRUE(message_dialogs().empty());
  g_main_loop_unref(loop);
}

}  // namespace
}  // namespace zefra::window::gtk
