#pragma once
// How much room a file system has left for this user.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace zefra::os {

struct FolderSpace {
  /// Bytes an unprivileged writer may still use (blocks reserved for root do not count).
  std::uint64_t available = 0;
  /// The file system the folder lies on; equal ids mean the same file system.
  std::uint64_t device = 0;
};

/// The space of the file system holding the existing folder `folder`. Any thread.
std::expected<FolderSpace, std::string> folder_space(const std::filesystem::path& folder);

/// The call above, or a stand-in in tests.
using FolderSpaceFn =
    std::function<std::expected<FolderSpace, std::string>(const std::filesystem::path&)>;

}  // namespace zefra::os
