// The launcher page's actions in the real shell, clicked as a user would (XTEST input):
// "Open data folder" and "Open logs folder" ask the shell, which starts the handler the
// desktop has for folders (a stand-in that records what it was given); "Copy log" puts the
// whole log on the clipboard, where another application pastes it from.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/fs_util.h"
#include "common/settings.h"
#include "helpers/display_test.h"
#include "helpers/x_clipboard.h"
#include "helpers/x_display.h"
#include "helpers/x_focus.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/hooked_shell.h"
#include "support/log_lines.h"
#include "support/wait.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A left click at `at` ([x, y] in the page) in `window`, as the pointer would make it.
bool click(unsigned long window, const nlohmann::json& at) {
  auto r = testing::run_bounded(
      "xdotool",
      {"mousemove", "--sync", "--window", std::to_string(window), std::to_string(at[0].get<int>()),
       std::to_string(at[1].get<int>()), "click", "1"},
      10s);
  return r && r->status.success();
}

void write_text(const fs::path& p, const std::string& text, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(write_file(p, text));
  fs::permissions(p, perms);
}

class DesktopActions : public gui_test::DisplayTest {};

TEST_F(DesktopActions, ClickingOpenDataFolderAndCopyLog) {
  const fs::path dir = tmp.path();
  const fs::path data_home = dir / "data", config_home = dir / "config";
  const fs::path opened = dir / "opened.txt", log = dir / "hooks.log";

  // The desktop's handler for folders: a stand-in that writes down the path it was given.
  const fs::path opener = dir / "opener.sh";
  write_text(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.string() + "'\n",
             fs::perms(0755));
  write_text(data_home / "applications" / "zefra-test-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Folder opener stand-in\nExec=" +
                 opener.string() + " %f\nMimeType=inode/directory;\nNoDisplay=true\n");
  write_text(config_home / "mimeapps.list",
             "[Default Applications]\ninode/directory=zefra-test-opener.desktop\n");

  testing::HookedShellOptions o;
  o.data_home = data_home;
  o.config_home = config_home;
  o.data_dirs = dir / "no-system-data";
  o.hook_log = log;
  o.probe = "tests/gui/helpers/probe_desktop_actions.js";
  testing::HookedShell shell(o);
  ASSERT_TRUE(shell) << shell.error();

  std::optional<std::string> report;
  testing::eventually(
      [&] { return (report = testing::line_with_prefix(log, "report ")).has_value(); }, 30s,
      100ms);
  ASSERT_TRUE(report) << "the page never reported (hook log: " << read_file(log).value_or("none")
                      << ")";
  const auto seen = nlohmann::json::parse(*report);
  // The app's own scheme is a secure context: the page writes the clipboard itself.
  EXPECT_EQ(seen["secure"], true);
  EXPECT_EQ(seen["clipboard"], "object");
  const std::string log_text = seen["log"];
  EXPECT_NE(log_text.find("test boot 1"), std::string::npos);

  const auto window = gui_test::toplevel_within(shell.pid(), 30s);
  ASSERT_TRUE(window) << "no visible window of the shell";
  ASSERT_TRUE(click(*window, seen["open"]));

  const fs::path data_dir = data_home / std::string(settings::kAppIdentifier);
  std::optional<std::string> recorded;
  testing::eventually(
      [&] {
        if (auto text = read_file(opened); text && text->ends_with('\n')) recorded = *text;
        return recorded.has_value();
      },
      10s);
  ASSERT_TRUE(recorded) << "the folder handler was never started";
  EXPECT_EQ(*recorded, data_dir.string() + "\n");
  EXPECT_TRUE(fs::is_directory(data_dir));

  // "Open logs folder" beside it: the logs folder of the data folder, made for the occasion.
  const fs::path logs_dir = data_dir / std::string(settings::kLogsDir);
  ASSERT_TRUE(click(*window, seen["logs"]));
  std::optional<std::string> recorded_logs;
  testing::eventually(
      [&] {
        if (auto text = read_file(opened); text && text->ends_with('\n') && *text != *recorded) {
          recorded_logs = *text;
        }
        return recorded_logs.has_value();
      },
      10s);
  ASSERT_TRUE(recorded_logs) << "the folder handler was not started for the logs folder";
  EXPECT_EQ(*recorded_logs, data_dir.string() + "\n" + logs_dir.string() + "\n");
  EXPECT_TRUE(fs::is_directory(logs_dir));

  // Served by the shell while it runs, as another application pastes it.
  ASSERT_TRUE(click(*window, seen["copy"]));
  std::optional<std::string> pasted;
  testing::eventually(
      [&] {
        pasted = gui_test::read_clipboard_text(2000ms);
        return pasted == log_text;
      },
      10s, 100ms);
  EXPECT_EQ(pasted, std::optional<std::string>(log_text));

  ASSERT_EQ(::kill(shell.pid(), SIGTERM), 0);
  const auto status = shell.wait(10s);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success()) << status->to_string();
}

}  // namespace
}  // namespace zefra
