#include <mach-o/dyld.h>

#include <cstdint>
#include <system_error>
#include <vector>

#include "os/app_folders.h"
#include "os/data_folder.h"

namespace zefra::os {

std::expected<std::filesystem::path, std::string> data_dir_for(std::string_view identifier,
                                                               const char* xdg_data_home,
                                                               const char* home) {
  return data_folder_for(HostOs::MacOS, identifier, xdg_data_home, home);
}

// Inside the app bundle the studio build lies in Contents/Resources; a build tree keeps it
// next to the executable, as on Linux.
std::filesystem::path resource_dir_for(const std::filesystem::path& exe) {
  return bundle_resources_of(exe).value_or(exe.parent_path());
}

std::expected<std::filesystem::path, std::string> current_executable() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> path(size + 1, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    return std::unexpected(std::string("cannot find the executable"));
  }
  // The loader's path may hold "." and ".." parts and links; the bundle test needs it plain.
  std::error_code ec;
  auto exe = std::filesystem::canonical(path.data(), ec);
  if (ec) return std::unexpected("cannot find the executable: " + ec.message());
  return exe;
}

}  // namespace zefra::os
