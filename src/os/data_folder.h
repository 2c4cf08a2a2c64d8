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

/// The folder WebKitGTK's web views kept website data in by default (its program name under
/// the user's data folder: the data folder itself). macOS: none (WebKit keeps an app's data in
/// its own store there, never in Application Support).
std::optional<std::filesystem::path> toolkit_data_folder_for(HostOs os,
                                                             const std::filesystem::path& data_dir);

/// Whether the web views keep website data in a data store of the web engine's own that only
/// they can clear (macOS: the app's default WKWebsiteDataStore), rather than in folders (Linux).
bool toolkit_keeps_website_data_in_store(HostOs os);

/// The cache folder WebKitGTK gave an application's web views by default (its program name
/// under the user's cache folder: $XDG_CACHE_HOME when absolute, else $HOME/.cache), where
/// earlier versions' web views kept their caches. macOS: none (WebKit keeps an app's data in
/// its own store there).
std::optional<std::filesystem::path> toolkit_cache_folder_for(HostOs os,
                                                              std::string_view identifier,
                                                              const char* xdg_cache_home,
                                                              const char* home);

/// Where the logs go on each system. macOS: $HOME/Library/Logs/<identifier>, where Console
/// and Mac users look for an app's logs (`data_dir`/logs when HOME is not absolute). Linux:
/// `data_dir`/logs.
std::filesystem::path logs_folder_for(HostOs os, std::string_view identifier,
                                      const std::filesystem::path& data_dir, const char* home);

}  // namespace zefra::os
