#pragma once
// Reading small files out of folders the shell does not control (a studio build): only a
// regular file is read, and only up to a limit, so a FIFO cannot block the caller and a
// device or a huge file cannot fill its memory.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace zefra {

/// What a build's small text files may hold at most.
inline constexpr std::size_t kMaxBuildFileBytes = std::size_t{1} << 20;

/// The bytes of `p` when it is (after following links) a regular file of at most
/// `max_bytes`. It is opened without blocking (a FIFO never waits for a writer) and its type
/// is judged on the open descriptor, so a swap after the check changes nothing. Anything
/// else, a larger file included, is an error.
std::expected<std::string, std::string> read_regular_file_bounded(const std::filesystem::path& p,
                                                                  std::size_t max_bytes);

/// The same, and the bytes must be valid UTF-8.
std::expected<std::string, std::string> read_utf8_file_bounded(const std::filesystem::path& p,
                                                               std::size_t max_bytes);

}  // namespace zefra
