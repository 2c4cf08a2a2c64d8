#include "os/app_folders.h"

#include <system_error>

#include "common/fs_util.h"
#include "os/data_folder.h"

namespace zefra::os {

std::expected<std::filesystem::path, std::string> data_dir_for(std::string_view identifier,
                                                               const char* xdg_data_home,
                                                               const char* home) {
  return data_folder_for(HostOs::Linux, identifier, xdg_data_home, home);
}

std::filesystem::path resource_dir_for(const std::filesystem::path& exe) {
  const auto dir = exe.parent_path();
  const auto installed = (dir / ".." / "share" / exe.filename()).lexically_normal();
  if (is_directory_follow(installed)) return installed;
  return dir;
}

std::expected<std::filesystem::path, std::string> current_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the executable: " + os_error_text(ec));
  return exe;
}

}  // namespace zefra::os
