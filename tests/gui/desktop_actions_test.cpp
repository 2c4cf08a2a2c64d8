// The launcher page's desktop actions in the real shell: the page asks over the page API,
// the data folder opens in the handler the desktop has for folders (a stand-in that records
// what it was given), and the copied text is what another application pastes.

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
#include "x_clipboard.h"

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

void write_text(const fs::path& p, const std::string& text, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(write_file(p, text));
  fs::permissions(p, perms);
}

TEST(DesktopActions, OpenDataFolderAndCopyToClipboardFromTheLauncherPage) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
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
  auto shell = platform::spawn(c);
  ASSERT_TRUE(shell) << shell.error();
  struct Stop {
    platform::Process& p;
    ~Stop() {
      if (p.observed_status()) return;
      (void)p.kill();
      (void)p.wait();
    }
  } stop{*shell};

  std::optional<std::string> report;
  for (const auto deadline = Clock::now() + 30s; !report && Clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    report = report_in(log);
  }
  ASSERT_TRUE(report) << "the page never reported (hook log: " << read_file(log).value_or("none")
                      << ")";
  const auto seen = nlohmann::json::parse(*report);
  // The app's own scheme is no secure context, so the page has no clipboard of its own and
  // needs the shell's command.
  EXPECT_EQ(seen["secure"], false);
  EXPECT_EQ(seen["clipboard"], "undefined");
  EXPECT_EQ(seen["copy"], nullptr) << seen.dump();
  EXPECT_EQ(seen["open"], nullptr) << seen.dump();

  const fs::path data_dir = data_home / std::string(settings::kAppIdentifier);
  std::optional<std::string> recorded;
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    recorded = read_file(opened);
    if (recorded) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(recorded) << "the folder handler was never started";
  EXPECT_EQ(*recorded, data_dir.string() + "\n");
  EXPECT_TRUE(fs::is_directory(data_dir));

  // Served by the shell while it runs, as another application pastes it.
  EXPECT_EQ(gui_test::read_clipboard_text(5000ms),
            std::optional<std::string>("Initializing Vantle Studio...\nR\u00e9solu \u2713"));

  ASSERT_EQ(::kill(shell->pid(), SIGTERM), 0);
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    auto st = shell->try_wait();
    if (!st || st->has_value()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(shell->observed_status()) << "the shell did not end on SIGTERM";
}

}  // namespace
}  // namespace zefra
