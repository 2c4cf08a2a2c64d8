// macOS: statfs, whose block counts are 64-bit (statvfs's are 32-bit and wrap on large disks).

#include <sys/mount.h>
#include <sys/param.h>

#include <cerrno>

#include "os/free_space_system.h"

namespace zefra::os {

std::expected<std::uint64_t, int> available_bytes(const std::filesystem::path& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return std::unexpected(errno);
  // f_bavail, not f_bfree: the blocks kept back for root are of no use to this user.
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_bsize);
}

}  // namespace zefra::os
