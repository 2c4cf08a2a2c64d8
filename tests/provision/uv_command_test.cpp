// What keeps uv and the shell away from the developer tools' stubs on macOS.

#include "provision/uv_command.h"

#include <gtest/gtest.h>

namespace zefra {
namespace {

TEST(UvCommand, OnlyManagedPythonOnMacOS) {
  const auto mac = uv_command("/d/runtime/uv", {"venv", "--python", "3.12"}, platform::HostOs::MacOS);
  EXPECT_EQ(mac.program, "/d/runtime/uv");
  EXPECT_EQ(mac.args, (std::vector<std::string>{"venv", "--python", "3.12"}));
  EXPECT_EQ(mac.env_set, (std::vector<std::pair<std::string, std::string>>{
                             {"UV_PYTHON_PREFERENCE", "only-managed"}}));
  // Linux keeps uv's own choice: the machine's Python is a real one there.
  EXPECT_TRUE(uv_command("/d/runtime/uv", {"--version"}, platform::HostOs::Linux).env_set.empty());
}

TEST(UvCommand, DeveloperToolStubsAreNeverRun) {
  const struct {
    const char* program;
    platform::HostOs host;
    bool stub;
  } cases[] = {
      {"/usr/bin/python3", platform::HostOs::MacOS, true},
      {"/usr/bin/git", platform::HostOs::MacOS, true},
      {"/usr/bin/clang", platform::HostOs::MacOS, true},
      {"/usr/bin/../bin/python3", platform::HostOs::MacOS, true},
      {"/opt/homebrew/bin/python3", platform::HostOs::MacOS, false},
      {"/opt/homebrew/bin/git", platform::HostOs::MacOS, false},
      {"/usr/bin/curl", platform::HostOs::MacOS, false},
      {"/usr/bin/codesign", platform::HostOs::MacOS, false},
      {"/usr/bin/python3", platform::HostOs::Linux, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_developer_tool_stub(c.program, c.host), c.stub) << c.program;
  }
}

}  // namespace
}  // namespace zefra
