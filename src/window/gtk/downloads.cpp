#include "window/gtk/downloads.h"

#include <gtk/gtk.h>

#include <memory>

#include "window/gtk/glib_handles.h"
#include "window/gtk/gtk_backend.h"

namespace zefra::window::gtk {
namespace {

/// One download from start to end. Owned by the download's "finished" handler, which deletes
/// it; UI thread only.
struct DownloadJob {
  GtkBackend* backend = nullptr;
  GObjectPtr<WebKitDownload> download;
  GtkWidget* dialog = nullptr;  // the save dialog while it is open
  std::string destination;      // chosen by the user
  std::string failure;          // set by "failed" (not for a cancel by the user)
  bool cancelled_by_user = false;
};

GtkWindow* window_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

std::string label_of(GtkBackend& backend, WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  NativeWindow* w = view ? backend.window_of(view) : nullptr;
  return w ? w->label : std::string();
}

/// A notice beside the window that the user closes; it does not block the window.
void tell_user(GtkWindow* parent, const Notice& notice) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             notice.error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_CLOSE, "%s", notice.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), notice.title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  job->dialog = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (path) job->destination = path.get();
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (job->destination.empty()) {
    job->cancelled_by_user = true;
    webkit_download_cancel(job->download.get());
    return;
  }
  // The dialog already asked before replacing an existing file.
  webkit_download_set_allow_overwrite(job->download.get(), TRUE);
  webkit_download_set_destination(job->download.get(), job->destination.c_str());
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const char* home = g_get_home_dir();
  const SaveOffer offer = job->backend->events().on_download(
      label_of(*job->backend, download), suggested ? suggested : "",
      downloads ? downloads : "", home ? home : "");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Save Download", window_of(download), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, offer.folder.c_str());
  gtk_file_chooser_set_current_name(chooser, offer.file_name.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(&on_save_response), job);
  job->dialog = dialog;
  gtk_window_present(GTK_WINDOW(dialog));
  // Answered later: the download waits until a destination is set or it is cancelled.
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return;
  }
  job->failure = error && error->message ? error->message : "unknown error";
}

void on_finished(WebKitDownload* download, gpointer data) {
  std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(data));
  g_signal_handlers_disconnect_by_data(download, job.get());
  if (job->dialog) gtk_widget_destroy(std::exchange(job->dialog, nullptr));
  if (job->cancelled_by_user) return;
  std::expected<std::filesystem::path, std::string> where =
      std::unexpected(job->failure);
  if (job->failure.empty()) {
    const char* dest = webkit_download_get_destination(download);
    where = std::filesystem::path(dest ? dest : job->destination);
  }
  const Notice notice =
      job->backend->events().on_download_ended(label_of(*job->backend, download), where);
  tell_user(window_of(download), notice);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* job = new DownloadJob;
  job->backend = static_cast<GtkBackend*>(data);
  job->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), job);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), job);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), job);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, GtkBackend* backend) {
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), backend);
}

}  // namespace zefra::window::gtk
