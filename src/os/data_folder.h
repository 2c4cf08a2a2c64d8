#pragma once
// Where this application keeps its per-user data on each system. No window toolkit here:
// every window shell asks this, and the answers of every system are tested on any machine.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/host_os.h"

namespace zefra::os {

/// The data folder for the application `identifier`. Linux: $XDG_DATA_HOME/<identifier> when
/// XDG_DATA_HOME is an absolute path, else $HOME/.local/share/<identifier>. macOS:
/// $HOME/Library/Application Support/<identifier> (XDG_DATA_HOME is not a macOS convention
/// and is ignored). The variables' values are passed in (null when unset); a relative HOME
/// counts as unset.
std::expected<std::filesystem::path, std::string> data_folder_for(HostOs os,
                                                                  std::string_view identifier,
                                                                  const char* xdg_data_home,
                                                                  const char* home);

/// The Resources folder of the app bundle whose executable is `exe`
/// ("/Applications/X.app/Contents/MacOS/x" -> "/Applications/X.app/Contents/Resources"), or
/// nothing when `exe` does not sit in a bundle's Contents/MacOS (a build tree).
std::optional<std::filesystem::path> bundle_resources_of(const std::filesystem::path& exe);

/// Where the logs go on each system. macOS: $HOME/Library/Logs/<identifier>, where Console
/// and Mac users look for an app's logs (`data_dir`/logs when HOME is not absolute). Linux:
/// `data_dir`/logs.
std::filesystem::path logs_folder_for(HostOs os, std::string_view identifier,
                                      const std::filesystem::path& data_dir, const char* home);

}  // namespace zefra::os
