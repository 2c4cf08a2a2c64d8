#include "platform/os/data_folder.h"

namespace zefra::platform {

std::expected<std::filesystem::path, std::string> data_folder_for(HostOs os,
                                                                  std::string_view identifier,
                                                                  const char* xdg_data_home,
                                                                  const char* home) {
  const bool has_home = home && *home == '/';
  switch (os) {
    case HostOs::MacOS:
      if (has_home) {
        return std::filesystem::path(home) / "Library" / "Application Support" / identifier;
      }
      break;
    case HostOs::Linux:
      // Relative values are invalid by the base-directory rules and are ignored.
      if (xdg_data_home && *xdg_data_home == '/') {
        return std::filesystem::path(xdg_data_home) / identifier;
      }
      if (has_home) return std::filesystem::path(home) / ".local" / "share" / identifier;
      break;
  }
  return std::unexpected(std::string("cannot find the data folder: HOME is not set"));
}

}  // namespace zefra::platform
