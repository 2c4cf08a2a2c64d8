#pragma once
// Folders only their user may enter: the data folder (the studio's browser data, its cookies,
// the window's places, the records of running backends) and the logs. Any thread.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zefra::os {

/// Creates `dir`, and any missing folder above it, with mode 0700 (as the XDG base directory
/// rules ask for the folders they name). An existing `dir` that others may read or enter is
/// made 0700. True when an existing folder was tightened so; an error says why `dir` is not
/// a private folder.
std::expected<bool, std::string> ensure_private_folder(const std::filesystem::path& dir);

/// Takes every access of group and others from what is inside `dir` (folders and files;
/// links are not followed), leaving out the entries of `dir` named in `left_as_they_are`
/// (trees of other programs, out of reach behind `dir` itself). Best effort: what cannot be
/// changed stays. How many entries were changed.
std::size_t make_private_below(const std::filesystem::path& dir,
                               std::span<const std::string_view> left_as_they_are);

}  // namespace zefra::os
