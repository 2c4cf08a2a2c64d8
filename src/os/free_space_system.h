#pragma once
// The system call under folder_space (free_space.cpp). Per system: statvfs on Linux; statfs on
// macOS, whose statvfs has 32-bit block counts that wrap on large disks.

#include <cstdint>
#include <expected>
#include <filesystem>

namespace zefra::os {

/// Bytes an unprivileged writer may still use on the file system holding `folder` (blocks
/// reserved for root do not count); the error is an errno value. Any thread.
std::expected<std::uint64_t, int> available_bytes(const std::filesystem::path& folder);

}  // namespace zefra::os
