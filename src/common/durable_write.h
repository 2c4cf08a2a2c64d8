#pragma once
// Changes to the data folder that survive a power loss in a known state: new content goes to
// a temporary file that is flushed before it is renamed over the old name, and the folder
// is flushed after every rename so the new name itself reaches the disk.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zefra {

/// Flushes the folder `dir` itself (its list of names) to the disk.
std::expected<void, std::error_code> fsync_dir(const std::filesystem::path& dir);

/// Who may read a file written durably: anyone the umask lets, or its owner only. Everything
/// the shell keeps in the data folder is its user's alone.
enum class FileAccess { Shared, OwnerOnly };

/// Replaces `p` with exactly `bytes`: writes "<p>.tmp-<pid>", fsyncs it, renames it over `p`
/// and fsyncs the folder. On failure the old content of `p` is untouched and the temporary
/// file is removed.
std::expected<void, std::error_code> write_file_durable(const std::filesystem::path& p,
                                                    std::string_view bytes,
                                                    FileAccess access = FileAccess::OwnerOnly);

/// Flushes everything written to the file system holding `p` (a whole tree written by other
/// programs, such as a Python environment, in one call).
std::expected<void, std::error_code> sync_filesystem_of(const std::filesystem::path& p);

/// rename(2) followed by an fsync of the folder(s) involved.
std::expected<void, std::error_code> rename_durable(const std::filesystem::path& from,
                                                const std::filesystem::path& to);

}  // namespace zefra
