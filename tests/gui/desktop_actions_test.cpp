// The launcher page's two actions in the real shell, clicked as a user would (XTEST input):
// "Open data folder" asks the shell, which starts the handler the desktop has for folders (a
// stand-in that records what it was given); "Copy log" puts the whole log on the clipboard,
// where another application pastes it from.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/fs_util.h"
#include "common/settings.h"
#include "platform/process.h"
#include "support/bounded_child.h"
#include "x_clipboard.h"
#include "x_display.h"
#include "x_focus.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::optional<std::string> report_in(const fs::path& log) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("report ")) return line.substr(7);
  }
  return std::nullopt;
}

std::optional<unsigned long> shell_window(pid_t pid) {
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
    if (auto window = gui_test::toplevel_of(pid)) return window;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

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

TEST(DesktopActions, ClickingOpenDataFolderAndCopyLog) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
  // The process's display connection, open from here to the end, so that the server never
  // resets under the shell.
  ASSERT_TRUE(gui_test::open_display()) << "the X display accepts no connection";
  const fs::path dir =
      fs::temp_directory_path() / ("zefra-gui-desktop-actions-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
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

  platform::Command c;
  c.program = ZEFRA_TESTHOOKS_EXE;
  c.stdin_mode = platform::Stdio::Null;
  c.env_set = {
      {"XDG_DATA_HOME", data_home.string()},
      {"XDG_CONFIG_HOME", config_home.string()},
      {"XDG_DATA_DIRS", (dir / "no-system-data").string()},
      {"ZEFRA_TEST_HOOK_LOG", log.string()},
      {"ZEFRA_TEST_PROBE", std::string(ZEFRA_SOURCE_DIR) + "/tests/gui/probe_desktop_actions.js"},
      {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" + std::string(ZEFRA_SOURCE_DIR) +
                           "/tests/gui/lsan_suppressions.txt"}};
  testing::OwnedChild shell(c, "the shell (vantle-studio-testhooks)");
  ASSERT_TRUE(shell) << shell.error();

  std::optional<std::string> report;
  for (const auto deadline = Clock::now() + 30s; !report && Clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    report = report_in(log);
  }
  ASSERT_TRUE(report) << "the page never reported (hook log: " << read_file(log).value_or("none")
                      << ")";
  const auto seen = nlohmann::json::parse(*report);
  // The app's own scheme is a secure context: the page writes the clipboard itself.
  EXPECT_EQ(seen["secure"], true);
  EXPECT_EQ(seen["clipboard"], "object");
  const std::string log_text = seen["log"];
  EXPECT_NE(log_text.find("test boot 1"), std::string::npos);

  const auto window = shell_window(shell.pid());
  ASSERT_TRUE(window) << "no visible window of the shell";
  ASSERT_TRUE(click(*window, seen["open"]));

  const fs::path data_dir = data_home / std::string(settings::kAppIdentifier);
  std::optional<std::string> recorded;
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    if (auto text = read_file(opened); text && text->ends_with('\n')) {
      recorded = *text;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(recorded) << "the folder handler was never started";
  EXPECT_EQ(*recorded, data_dir.string() + "\n");
  EXPECT_TRUE(fs::is_directory(data_dir));

  // Served by the shell while it runs, as another application pastes it.
  ASSERT_TRUE(click(*window, seen["copy"]));
  std::optional<std::string> pasted;
  for (const auto deadline = Clock::now() + 10s; pasted != log_text && Clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    pasted = gui_test::read_clipboard_text(2000ms);
  }
  EXPECT_EQ(pasted, std::optional<std::string>(log_text));

  ASSERT_EQ(::kill(shell.pid(), SIGTERM), 0);
  const auto status = shell.wait(10s);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success()) << status->to_string();
}

}  // namespace
}  // namespace zefra
