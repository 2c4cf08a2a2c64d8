#pragma once
// Where this application keeps per-user data and finds its packaged resources. Per system:
// app_folders_linux.cpp (XDG data folder, /proc/self/exe), app_folders_macos.cpp
// (Application Support, the bundle's Contents/Resources, the loader's executable path).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zefra::os {

/// $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is set to an absolute path, else
/// $HOME/.local/share/<identifier>. The variables' values are passed in (null when unset).
std::expected<std::filesystem::path, std::string> data_dir_for(std::string_view identifier,
                                                               const char* xdg_data_home,
                                                               const char* home);

/// The resource folder for the executable at `exe`: <exe dir>/../share/<exe name> in an
/// install tree when that folder exists, otherwise the folder holding the executable (the
/// build tree, where the packaged studio build is staged next to it).
std::filesystem::path resource_dir_for(const std::filesystem::path& exe);

/// The running executable's path, from /proc/self/exe.
std::expected<std::filesystem::path, std::string> current_executable();

}  // namespace zefra::os
