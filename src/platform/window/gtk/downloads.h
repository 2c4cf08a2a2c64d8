#pragma once
// Downloads the page starts: the user picks where each one goes in the standard save dialog
// (starting in the Downloads folder, with the name the server suggested), and is told when it
// ends or fails. Nothing is written before the user chose a place; cancelling the dialog
// cancels the download. macOS would use WKDownloadDelegate with an NSSavePanel and a
// notification instead. The names and notices are in web/download_naming.h.

#include <webkit2/webkit2.h>

namespace zefra::platform::gtk {

/// UI thread, once: every download of `context` goes through the save dialog.
void handle_downloads(WebKitWebContext* context);

}  // namespace zefra::platform::gtk
