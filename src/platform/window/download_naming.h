#pragma once
// What the shell offers and says around a download the page started: the file name and
// folder the save dialog opens with, and the notices when it ends. No window toolkit here;
// each shell shows them in its own dialogs.

#include <filesystem>
#include <string>
#include <string_view>

namespace zefra::platform::web {

/// A file name to offer in the save dialog for the name the server suggested: its last path
/// component, or "download" when nothing usable is left.
std::string offered_file_name(std::string_view suggested);

/// The folder the save dialog opens in: `downloads` when given (the user's Downloads folder),
/// else `home`.
std::filesystem::path save_dialog_folder(const char* downloads, const char* home);

/// The notice's title and text when a download failed with `failure`.
inline constexpr std::string_view kDownloadFailedTitle = "Download failed";
std::string download_failed_text(std::string_view failure);

/// The notice's title and text when a download was saved to `where`.
inline constexpr std::string_view kDownloadFinishedTitle = "Download finished";
std::string download_saved_text(std::string_view where);

}  // namespace zefra::platform::web
