#include "platform/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "common/fs_util.h"

namespace zefra::platform {

// statvfs and stat are POSIX: macOS answers them the same way.
std::expected<FolderSpace, std::string> folder_space(const std::filesystem::path& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) {
    return std::unexpected("cannot measure free space of " + folder.string() + ": " +
                           os_error_text(errno));
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return std::unexpected("cannot inspect " + folder.string() + ": " + os_error_text(errno));
  }
  // f_bavail, not f_bfree: the blocks kept back for root are of no use to this user.
  return FolderSpace{
      static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize),
      static_cast<std::uint64_t>(st.st_dev)};
}

}  // namespace zefra::platform
