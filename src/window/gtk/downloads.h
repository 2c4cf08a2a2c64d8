#pragma once
// Downloads the page starts: the user picks where each one goes in the standard save dialog
// (with the folder and name the window core offers), and is told when it ends or fails, in
// the core's words. Nothing is written before the user chose a place; cancelling the dialog
// cancels the download.

#include <webkit2/webkit2.h>

namespace zefra::window::gtk {

class GtkBackend;

/// UI thread, once: every download of `context` goes through the save dialog; `backend`
/// (which outlives the context's downloads) reports them to the core.
void handle_downloads(WebKitWebContext* context, GtkBackend* backend);

}  // namespace zefra::window::gtk
