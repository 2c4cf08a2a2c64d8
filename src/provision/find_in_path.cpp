#include "provision/find_in_path.h"

#include <cstdlib>

#include "common/fs_util.h"
#include "os/host_os.h"
#include "provision/uv_command.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// Where package managers and the Python installers put programs on a Mac, searched after
// PATH because an app started from the Dock gets only a minimal PATH.
constexpr const char* kFixedFolders[] = {
    "/opt/homebrew/bin",
    "/usr/local/bin",
    "/Library/Frameworks/Python.framework/Versions/3.14/bin",
    "/Library/Frameworks/Python.framework/Versions/3.13/bin",
    "/Library/Frameworks/Python.framework/Versions/3.12/bin",
};

}  // namespace

std::optional<fs::path> find_in_path(std::string_view name) {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    for (;;) {
      const std::size_t colon = rest.find(':');
      // An empty entry joins to the bare name, i.e. the current folder.
      fs::path candidate = fs::path(rest.substr(0, colon)) / name;
      // A stub of the developer tools is no program to run (provision/uv_command.h).
      if (is_regular_file_follow(candidate) &&
          !is_developer_tool_stub(candidate, os::kHostOs)) {
        return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* folder : kFixedFolders) {
    fs::path candidate = fs::path(folder) / name;
    if (is_regular_file_follow(candidate)) return candidate;
  }
  if (const char* home = std::getenv("HOME")) {
    fs::path candidate = fs::path(home) / ".local/bin" / name;
    if (is_regular_file_follow(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace zefra
