#pragma once
// What the shell offers and says around a download the page started: the file name and
// folder the save dialog opens with, and the notices when it ends. No window toolkit here;
// each shell shows them in its own dialogs.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zefra::window {

/// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

/// A file name to offer in the save dialog for the name the server suggested: its last path
/// component as valid UTF-8 (a byte that is not becomes U+FFFD), each control character, line
/// or paragraph separator and direction override replaced by '_', without blanks or dots at
/// either end, and cut to kMaxFileNameBytes at a character boundary with its extension kept;
/// "download" when nothing usable is left.
std::string offered_file_name(std::string_view suggested);

/// The name the save dialog proposes in `folder` for `file_name` (an offered_file_name): the
/// name itself when nothing of that name is in `folder` yet, else the first of "name (2).ext",
/// "name (3).ext", ... that is free (a dangling link counts as taken), its stem shortened at a
/// character boundary to stay within kMaxFileNameBytes. Looks at the folder; after
/// kMaxFreeNameTries taken names, or when the folder cannot be read, `file_name` itself (the
/// dialog then asks before replacing).
inline constexpr int kMaxFreeNameTries = 9999;
std::string free_file_name(const std::filesystem::path& folder, const std::string& file_name);

/// The folder the save dialog opens in: `downloads` when given (the user's Downloads folder),
/// else `home`.
std::filesystem::path save_dialog_folder(const char* downloads, const char* home);

/// The notice's title and text when a download failed with `failure`.
inline constexpr std::string_view kDownloadFailedTitle = "Download failed";
std::string download_failed_text(std::string_view failure);

/// The notice's title and text when a download was saved to `where`.
inline constexpr std::string_view kDownloadFinishedTitle = "Download finished";
std::string download_saved_text(std::string_view where);

}  // namespace zefra::window
