#pragma once
// Downloads the page starts: the user picks where each one goes in the standard save dialog
// (starting in the Downloads folder, with the name the server suggested), and is told when it
// ends or fails. Nothing is written before the user chose a place; cancelling the dialog
// cancels the download. macOS would use WKDownloadDelegate with an NSSavePanel and a
// notification instead.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace zefra::platform::gtk {

/// A file name to offer in the save dialog for the name the server suggested: its last path
/// component, or "download" when nothing usable is left.
std::string offered_file_name(std::string_view suggested);

/// The folder the save dialog opens in: `downloads` when given (the user's Downloads folder),
/// else `home`.
std::filesystem::path save_dialog_folder(const char* downloads, const char* home);

/// UI thread, once: every download of `context` goes through the save dialog.
void handle_downloads(WebKitWebContext* context);

}  // namespace zefra::platform::gtk
