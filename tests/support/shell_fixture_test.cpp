// How the shell fixture starts the shell under test: the program asked for, the leak checker's
// options after the test's own variables and naming a suppressions file that is there, and the
// output log's path passed as an argument, never inside the script's text.

#include "support/shell_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;

TEST(ShellFixture, StartsTheProgramAskedForWithTheLeakOptionsLast) {
  const struct {
    const char* what;
    ShellProgram program;
    fs::path executable;
    std::string expected;
  } cases[] = {
      {"shipped", ShellProgram::Shipped, {}, ZEFRA_SHELL_EXE},
      {"test hooks", ShellProgram::TestHooks, {}, ZEFRA_TESTHOOKS_EXE},
      {"another copy", ShellProgram::Shipped, "/unpacked/usr/bin/vantle-studio",
       "/unpacked/usr/bin/vantle-studio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShellOptions o;
    o.program = c.program;
    o.executable = c.executable;
    o.env = {{"HOME", "/h"}, {"LSAN_OPTIONS", "the test's own"}};
    o.stdout_mode = os::Stdio::Null;
    const os::Command command = shell_command(o);
    EXPECT_EQ(command.program, c.expected);
    EXPECT_TRUE(command.args.empty());
    EXPECT_EQ(command.stdin_mode, os::Stdio::Null);
    EXPECT_EQ(command.stdout_mode, os::Stdio::Null);
    ASSERT_EQ(command.env_set.size(), 3u);
    EXPECT_EQ(command.env_set[0], (std::pair<std::string, std::string>{"HOME", "/h"}));
    // Set last, so it is what the shell gets.
    EXPECT_EQ(command.env_set[2].first, "LSAN_OPTIONS");
    EXPECT_EQ(command.env_set[2].second, lsan_options());
  }
}

TEST(ShellFixture, LeakOptionsNameTheSuppressionsFileThatIsThere) {
  const std::string options = lsan_options();
  const std::string key = ":suppressions=";  // not print_suppressions=
  const auto at = options.find(key);
  ASSERT_NE(at, std::string::npos) << options;
  const auto end = options.find(':', at);
  const fs::path file = options.substr(at + key.size(), end == std::string::npos
                                                            ? std::string::npos
                                                            : end - at - key.size());
  EXPECT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_EQ(lsan_options(true), "fast_unwind_on_malloc=0:" + options);
}

TEST(ShellFixture, OutputLogIsAnArgumentOfTheScript) {
  ShellOptions o;
  o.program = ShellProgram::TestHooks;
  o.output_log = "/tmp/a \"quoted\" $(folder)/shell.log";
  o.cwd = "/work";
  const os::Command command = shell_command(o);
  EXPECT_EQ(command.program, "/bin/sh");
  ASSERT_EQ(command.args.size(), 4u);
  EXPECT_EQ(command.args[0], "-c");
  EXPECT_EQ(command.args[1].find("shell.log"), std::string::npos) << command.args[1];
  EXPECT_EQ(command.args[2], ZEFRA_TESTHOOKS_EXE);
  EXPECT_EQ(command.args[3], o.output_log->string());
  EXPECT_EQ(command.cwd, fs::path("/work"));
}

}  // namespace
}  // namespace zefra::testing
