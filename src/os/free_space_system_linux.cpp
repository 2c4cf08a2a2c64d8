// Linux: statvfs, whose counts are 64-bit here.

#include <sys/statvfs.h>

#include <cerrno>

#include "os/free_space_system.h"

namespace zefra::os {

std::expected<std::uint64_t, int> available_bytes(const std::filesystem::path& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::unexpected(errno);
  // f_bavail, not f_bfree: the blocks kept back for root are of no use to this user.
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace zefra::os
