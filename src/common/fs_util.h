#pragma once
// File-system helpers that never throw: every failure is a value.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace zefra {

/// "<description> (os error N)": the form every system error takes in a message.
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

/// True when `p` is a regular file after following symbolic links; any error counts as false.
bool is_regular_file_follow(const std::filesystem::path& p);
/// True when `p` is a folder after following symbolic links; any error counts as false.
bool is_directory_follow(const std::filesystem::path& p);
/// True when anything exists at `p` after following symbolic links.
bool exists_follow(const std::filesystem::path& p);

/// Reads `fd` to its end, handing every piece read to `take`, which answers whether to go on.
/// An interrupted read is retried; a failed one is its errno.
std::expected<void, int> read_pieces(int fd, const std::function<bool(std::string_view)>& take);

/// Reads the whole file as bytes.
std::expected<std::string, std::string> read_file(const std::filesystem::path& p);
/// Reads the whole file and checks it is valid UTF-8.
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& p);
/// Creates (readable by its owner only, 0600) or replaces `p` with exactly `bytes`.
std::expected<void, std::string> write_file(const std::filesystem::path& p, std::string_view bytes);

/// Removes the file (or the folder, if empty) at `path` when it goes out of scope, whichever
/// way the scope is left; best effort, an error is ignored. For what has served its purpose
/// once a step is over, however the step ended.
class RemoveOnScopeExit {
 public:
  explicit RemoveOnScopeExit(std::filesystem::path path) : path_(std::move(path)) {}
  ~RemoveOnScopeExit();
  RemoveOnScopeExit(const RemoveOnScopeExit&) = delete;
  RemoveOnScopeExit& operator=(const RemoveOnScopeExit&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace zefra
