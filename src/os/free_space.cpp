#include "os/free_space.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/fs_util.h"
#include "os/free_space_system.h"

namespace zefra::os {

std::expected<FolderSpace, std::string> folder_space(const std::filesystem::path& folder) {
  auto available = available_bytes(folder);
  if (!available) {
    return std::unexpected("cannot measure free space of " + folder.string() + ": " +
                           os_error_text(available.error()));
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return std::unexpected("cannot inspect " + folder.string() + ": " + os_error_text(errno));
  }
  return FolderSpace{*available, static_cast<std::uint64_t>(st.st_dev)};
}

}  // namespace zefra::os
