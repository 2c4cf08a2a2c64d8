#pragma once
// Installing a downloaded tool into the runtime folder so that no kill or failure can leave a
// half-written program under its final name: each download is unpacked into a staging
// folder of its own inside the runtime folder (same file system), checked there, and only
// then renamed into place.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "report/failure.h"

namespace zefra {

/// Removes the staging folders an earlier, interrupted install of `tool` left in
/// `runtime_dir`. Best effort.
void remove_stale_staging(const std::filesystem::path& runtime_dir, std::string_view tool);

/// A fresh, empty staging folder for `tool` inside `runtime_dir` (which must exist).
std::expected<std::filesystem::path, report::Failure> make_staging_dir(
    const std::filesystem::path& runtime_dir, std::string_view tool);

/// The unpacked program at `program` is a regular file and runs `program args` successfully
/// within the quick-check deadline. The error names the program and the reason.
std::expected<void, std::string> check_tool(const std::filesystem::path& program,
                                            const std::vector<std::string>& args);

/// Flushes `from` to the disk and renames it to `to` (replacing it), durably.
std::expected<void, std::error_code> install_into_place(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

}  // namespace zefra
