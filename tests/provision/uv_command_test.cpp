// What keeps uv and the shell away from the developer tools' stubs on macOS.

#include "provision/uv_command.h"

#include <gtest/gtest.h>

#include "provision/find_in_path.h"

namespace zefra {
namespace {

TEST(UvCommand, OnlyManagedPythonOnMacOS) {
  const auto mac = uv_command("/d/runtime/uv", network::NetworkAccess{}, {"venv", "--python", "3.12"}, os::HostOs::MacOS);
  EXPECT_EQ(mac.program, "/d/runtime/uv");
  EXPECT_EQ(mac.args, (std::vector<std::string>{"venv", "--python", "3.12"}));
  EXPECT_EQ(mac.env_set, (std::vector<std::pair<std::string, std::string>>{
                             {"UV_PYTHON_PREFERENCE", "only-managed"}}));
  // Linux keeps uv's own choice: the machine's Python is a real one there.
  EXPECT_TRUE(uv_command("/d/runtime/uv", network::NetworkAccess{}, {"--version"}, os::HostOs::Linux).env_set.empty());
}

TEST(UvCommand, DeveloperToolStubsAreNeverRun) {
  const struct {
    const char* program;
    os::HostOs host;
    bool stub;
  } cases[] = {
      {"/usr/bin/python3", os::HostOs::MacOS, true},
      {"/usr/bin/git", os::HostOs::MacOS, true},
      {"/usr/bin/clang", os::HostOs::MacOS, true},
      {"/usr/bin/../bin/python3", os::HostOs::MacOS, true},
      {"/opt/homebrew/bin/python3", os::HostOs::MacOS, false},
      {"/opt/homebrew/bin/git", os::HostOs::MacOS, false},
      {"/usr/bin/curl", os::HostOs::MacOS, false},
      {"/usr/bin/codesign", os::HostOs::MacOS, false},
      {"/usr/bin/python3", os::HostOs::Linux, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_developer_tool_stub(c.program, c.host), c.stub) << c.program;
  }
}

}  // namespace
}  // namespace zefra
