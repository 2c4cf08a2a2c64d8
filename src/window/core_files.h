// The window core's own small files in the data folder (window places, permission answers):
// read whole with a size limit and written durably, each failure a line in the shell's log
// naming what the file holds. UI thread (the callers are).

#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zefra::window {

/// The text of `file`, or nothing: a missing file (the first launch has none) quietly, any
/// other failure with "the <what> cannot be read: ..." in the log.
std::optional<std::string> read_core_file(const std::filesystem::path& file, std::size_t limit,
                                          std::string_view what);

/// Writes `text` to `file` durably (its folder made first); a failure says
/// "the <what> cannot be saved: ..." in the log.
void save_core_file(const std::filesystem::path& file, std::string_view text,
                    std::string_view what);

}  // namespace zefra::window
