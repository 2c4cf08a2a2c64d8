#include "os/data_folder.h"

namespace zefra::os {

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

std::optional<std::filesystem::path> bundle_resources_of(const std::filesystem::path& exe) {
  const std::filesystem::path macos = exe.lexically_normal().parent_path();
  const std::filesystem::path contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" ||
      contents.parent_path().extension() != ".app") {
    return std::nullopt;
  }
  return contents / "Resources";
}

std::optional<std::filesystem::path> toolkit_data_folder_for(HostOs os,
                                                             const std::filesystem::path& data_dir) {
  if (os == HostOs::MacOS) return std::nullopt;
  return data_dir;
}

bool toolkit_keeps_website_data_in_store(HostOs os) { return os == HostOs::MacOS; }

std::optional<std::filesystem::path> toolkit_cache_folder_for(HostOs os,
                                                              std::string_view identifier,
                                                              const char* xdg_cache_home,
                                                              const char* home) {
  if (os == HostOs::MacOS) return std::nullopt;
  if (xdg_cache_home && *xdg_cache_home == '/') {
    return std::filesystem::path(xdg_cache_home) / identifier;
  }
  if (home && *home == '/') return std::filesystem::path(home) / ".cache" / identifier;
  return std::nullopt;
}

std::filesystem::path logs_folder_for(HostOs os, std::string_view identifier,
                                      const std::filesystem::path& data_dir, const char* home) {
  if (os == HostOs::MacOS && home && *home == '/') {
    return std::filesystem::path(home) / "Library" / "Logs" / identifier;
  }
  return data_dir / "logs";
}

}  // namespace zefra::os
