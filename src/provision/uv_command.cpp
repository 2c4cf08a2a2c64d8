#include "provision/uv_command.h"

#include <string_view>

namespace zefra {

std::vector<std::pair<std::string, std::string>> uv_environment(os::HostOs host) {
  if (host != os::HostOs::MacOS) return {};
  return {{"UV_PYTHON_PREFERENCE", "only-managed"}};
}

os::Command uv_command(const std::filesystem::path& uv, std::vector<std::string> args,
                             os::HostOs host) {
  os::Command command = os::make_command(uv.string(), std::move(args));
  for (auto& variable : uv_environment(host)) command.env_set.push_back(std::move(variable));
  return command;
}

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

}  // namespace zefra
