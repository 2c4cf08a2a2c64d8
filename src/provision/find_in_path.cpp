#include "provision/find_in_path.h"

#include <cstdlib>
#include <string_view>

#include "common/fs_util.h"
#include "os/host_os.h"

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

bool is_developer_tool_stub(const std::filesystem::path& program, os::HostOs host) {
  if (host != os::HostOs::MacOS) return false;
  // The shims in /usr/bin that xcode-select resolves into the developer tools
  // (`xcrun --find` targets); a real program of the same name elsewhere is fine.
  static constexpr std::string_view kStubs[] = {
      "python3", "pip3",  "git",     "clang",   "clang++", "cc",      "c++",     "gcc",
      "g++",     "make",  "ld",      "lldb",    "swift",   "swiftc",  "xcrun",   "xcodebuild",
      "svn",     "ar",    "as",      "nm",      "strip",   "lipo",    "otool",   "install_name_tool",
  };
  const std::filesystem::path normal = program.lexically_normal();
  if (normal.parent_path() != "/usr/bin") return false;
  const std::string name = normal.filename().string();
  for (std::string_view stub : kStubs) {
    if (name == stub) return true;
  }
  return false;
}

std::optional<fs::path> find_in_path(std::string_view name) {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    for (;;) {
      const std::size_t colon = rest.find(':');
      // An empty entry joins to the bare name, i.e. the current folder.
      fs::path candidate = fs::path(rest.substr(0, colon)) / name;
      // A stub of the developer tools is no program to run.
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
