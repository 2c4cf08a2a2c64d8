// "Copy diagnostics" on the launcher's error screen, clicked as a user would (XTEST input): the
// page asks the shell until the report is gathered and puts it on the clipboard, where another
// application pastes it from.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/fs_util.h"
#include "common/settings.h"
#include "support/bounded_child.h"
#include "support/hooked_shell.h"
#include "support/log_lines.h"
#include "support/wait.h"
#include "helpers/display_test.h"
#include "helpers/x_clipboard.h"
#include "helpers/x_display.h"
#include "helpers/x_focus.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CopyDiagnostics : public gui_test::DisplayTest {};

TEST_F(CopyDiagnostics, TheErrorScreensButtonPutsTheReportOnTheClipboard) {
  const fs::path dir = tmp.path();
  const fs::path log = dir / "hooks.log";

  testing::HookedShellOptions o;
  o.data_home = dir / "data";
  o.hook_log = log;
  o.probe = "tests/gui/helpers/probe_copy_diagnostics.js";
  // The report walks uv's cache: an empty one, not the machine's.
  o.env = {{"UV_CACHE_DIR", (dir / "uv-cache").string()},
           {"https_proxy", "http://bob:pw-not-shown@proxy.lan:3128"}};
  testing::HookedShell shell(o);
  ASSERT_TRUE(shell) << shell.error();

  std::optional<std::string> report;
  testing::eventually(
      [&] { return (report = testing::line_with_prefix(log, "report ")).has_value(); }, 30s,
      100ms);
  ASSERT_TRUE(report) << "the page never reported (hook log: " << read_file(log).value_or("none")
                      << ")";
  const auto seen = nlohmann::json::parse(*report);
  EXPECT_EQ(seen["shown"], true);
  EXPECT_EQ(seen["label"], "Copy diagnostics");

  const auto window = gui_test::toplevel_within(shell.pid(), 30s);
  ASSERT_TRUE(window) << "no visible window of the shell";
  const nlohmann::json& at = seen["at"];
  // Away first: a --sync move to where the pointer already is (a run before this one on the
  // same display left it there) would wait for motion that never comes.
  auto away = testing::run_bounded(
      "xdotool", {"mousemove", "--window", std::to_string(*window), "0", "0"}, 10s);
  ASSERT_TRUE(away && away->status.success());
  auto clicked = testing::run_bounded(
      "xdotool",
      {"mousemove", "--sync", "--window", std::to_string(*window), std::to_string(at[0].get<int>()),
       std::to_string(at[1].get<int>()), "click", "1"},
      10s);
  ASSERT_TRUE(clicked && clicked->status.success());

  std::optional<std::string> pasted;
  testing::eventually(
      [&] {
        pasted = gui_test::read_clipboard_text(2000ms);
        return pasted && pasted->starts_with("Vantle Studio diagnostics\n");
      },
      60s, 200ms);
  ASSERT_TRUE(pasted) << "nothing on the clipboard (hook log: " << read_file(log).value_or("none")
                      << ")";
  const fs::path data_dir = dir / "data" / std::string(settings::kAppIdentifier);
  EXPECT_TRUE(pasted->starts_with("Vantle Studio diagnostics\n")) << *pasted;
  EXPECT_NE(pasted->find("data folder: " + data_dir.string() + "\n"), std::string::npos) << *pasted;
  EXPECT_NE(pasted->find("https_proxy = http://***@proxy.lan:3128"), std::string::npos) << *pasted;
  EXPECT_EQ(pasted->find("pw-not-shown"), std::string::npos);
  // The page asked again while the report was gathered, and the shell answered at once.
  EXPECT_NE(read_file(log).value_or("").find(R"(command diagnostics {"ready":false})"),
            std::string::npos);
  // The page the clipboard worked for told the shell's log that it is a secure context.
  const fs::path shell_log = data_dir / "logs" / "shell.log";
  const std::string loaded = "Launcher page loaded (secure context: yes)";
  EXPECT_TRUE(testing::eventually(
      [&] { return read_file(shell_log).value_or("").find(loaded) != std::string::npos; }, 10s,
      100ms))
      << read_file(shell_log).value_or("no shell.log");

  ASSERT_EQ(::kill(shell.pid(), SIGTERM), 0);
  const auto status = shell.wait(10s);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success()) << status->to_string();
}

}  // namespace
}  // namespace zefra
