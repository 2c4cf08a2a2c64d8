// The real shell under a display: the window, the rendered launcher page, the page API from
// the launcher page and from another origin, and the ways out (closing the window, quit
// signals) stopping the process held in the backend slot. Uses vantle-studio-testhooks,
// whose boot run is a recorder (nothing is downloaded), and the shipped vantle-studio for
// the start-up failure.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/fs_util.h"
#include "helpers/display_test.h"
#include "helpers/gui_wait.h"
#include "helpers/x_close.h"
#include "helpers/x_display.h"
#include "helpers/x_focus.h"
#include "helpers/x_shot.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/hooked_shell.h"
#include "support/liveness.h"
#include "support/log_lines.h"
#include "support/wait.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::Command;
using os::Stdio;
using Clock = std::chrono::steady_clock;
using testing::count_lines;
using testing::eventually;
using testing::line_with_prefix;
using testing::process_running;
using gui_test::Image;
using gui_test::LineReader;

constexpr auto kWindowTimeout = 60s;  // a sanitizer build on a loaded machine starts slowly
constexpr auto kReportTimeout = 30s;
constexpr auto kExitTimeout = 10s;
constexpr auto kToolTimeout = 20s;  // xdotool, xwininfo, xprop

/// Runs a command to its end; its standard output. A command that hangs is killed and fails
/// the test.
struct Captured {
  int code = -1;
  std::string out;
};

Captured capture(const std::string& program, std::vector<std::string> args) {
  auto r = testing::run_bounded(program, std::move(args), kToolTimeout);
  if (!r) {
    ADD_FAILURE() << r.error();
    return {};
  }
  return {r->status.code().value_or(-1), std::move(r->out)};
}

/// "Width: 1440" style fields of xwininfo.
std::optional<int> xwininfo_field(const std::string& text, const std::string& field) {
  auto at = text.find(field + ":");
  if (at == std::string::npos) return std::nullopt;
  return std::atoi(text.c_str() + at + field.size() + 1);
}

class GuiShell : public gui_test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (gui_test::stopped()) return;
    dir_ = tmp.path();
    log_ = dir_ / "hooks.log";
  }

  void TearDown() override {
    shell_.reset();  // kills what is left of the shell's process group
    if (slot_pid_ > 0 && process_running(slot_pid_)) ::kill(slot_pid_, SIGKILL);
    server_.reset();
  }

  /// Starts the hooked shell with `probe` (a script in the source tree, or empty) and a
  /// sleeper in the slot; with `studio_url`, its boot runs end with the Ready event for that
  /// address.
  void launch(const std::string& probe, const std::string& studio_url = {}) {
    testing::HookedShellOptions o;
    o.data_home = dir_ / "data";
    o.hook_log = log_;
    o.slot_child = "1";
    o.probe = probe;
    o.studio_url = studio_url;
    shell_.emplace(o);
    ASSERT_TRUE(*shell_) << shell_->error();
    const pid_t pid = shell_->pid();
    window_ = gui_test::toplevel_within(pid, kWindowTimeout).value_or(0);
    ASSERT_NE(window_, 0u) << "no visible window of the shell";
    ASSERT_TRUE(eventually([&] { return line_with_prefix(log_, "slot-pid ").has_value(); }, 5s));
    slot_pid_ = std::stoi(*line_with_prefix(log_, "slot-pid "));
    ASSERT_TRUE(process_running(slot_pid_));
  }

  /// Waits for the shell to end; its exit status.
  std::optional<os::ExitStatus> wait_exit(Clock::duration timeout) {
    std::optional<os::ExitStatus> status;
    eventually(
        [&] {
          auto r = shell_->process().try_wait();
          if (r && *r) status = **r;
          return status.has_value() || !r;
        },
        timeout, 20ms);
    return status;
  }

  /// The shell ended normally and took the process in the backend slot with it.
  void expect_clean_exit_with_backend_stopped() {
    auto status = wait_exit(kExitTimeout);
    ASSERT_TRUE(status) << "the shell did not end";
    EXPECT_EQ(status->to_string(), "exit status: 0");
    // Killed and reaped by the exit handler: gone, not even a zombie.
    EXPECT_FALSE(process_running(slot_pid_))
        << "the process in the backend slot outlived the shell";
  }

  fs::path dir_, log_;
  std::optional<testing::HookedShell> shell_;
  std::optional<testing::OwnedChild> server_;
  unsigned long window_ = 0;
  pid_t slot_pid_ = -1;
};

TEST_F(GuiShell, LauncherWindowPageApiAndCloseStopsBackend) {
  launch("tests/gui/helpers/probe_app_page.js");

  // The window: title, inner size, minimum size, centred, icon.
  EXPECT_EQ(capture("xdotool", {"getwindowname", std::to_string(window_)}).out, "Vantle Studio\n");
  const auto info = capture("xwininfo", {"-id", std::to_string(window_)}).out;
  EXPECT_EQ(xwininfo_field(info, "Width"), 1440);
  EXPECT_EQ(xwininfo_field(info, "Height"), 900);
  const auto root = capture("xwininfo", {"-root"}).out;
  const int rw = xwininfo_field(root, "Width").value_or(0);
  const int rh = xwininfo_field(root, "Height").value_or(0);
  if (rw >= 1440 && rh >= 900) {
    EXPECT_EQ(xwininfo_field(info, "Absolute upper-left X"), (rw - 1440) / 2);
    EXPECT_EQ(xwininfo_field(info, "Absolute upper-left Y"), (rh - 900) / 2);
  }
  const auto props =
      capture("xprop", {"-id", std::to_string(window_), "WM_NORMAL_HINTS", "_NET_WM_ICON"}).out;
  EXPECT_NE(props.find("program specified minimum size: 1060 by 700"), std::string::npos) << props;
  EXPECT_NE(props.find("Icon (32 x 32)"), std::string::npos) << props.substr(0, 300);

  // The probe drives the page API from the launcher page and reports what the page saw.
  ASSERT_TRUE(
      eventually([&] { return line_with_prefix(log_, "report ").has_value(); }, kReportTimeout))
      << "the launcher page never reported";
  const auto report = nlohmann::json::parse(*line_with_prefix(log_, "report "));
  EXPECT_EQ(report["href"], "zefra://app/index.html");
  EXPECT_TRUE(report["retry"].is_null()) << report;  // answered null
  EXPECT_EQ(report["unknown"], "command no_such_command not found");
  EXPECT_EQ(report["bridge"], true) << "boot events did not reach the page";
  EXPECT_EQ(report["early"], true) << "events sent before the page had loaded were lost";
  EXPECT_EQ(report["status"], "Launching local GPU server...");
  EXPECT_EQ(report["pct"], "86%");
  EXPECT_EQ(report["button_retry"], true) << "the retry button did not start a boot run";
  // Setup, the direct invoke and the button: three boot runs; the unknown name reached the
  // handler and was left unhandled.
  EXPECT_EQ(count_lines(log_, "boot "), 3);
  EXPECT_EQ(count_lines(log_, "command retry_boot null"), 2);
  EXPECT_EQ(count_lines(log_, "command no_such_command unhandled"), 1);

  // The page is rendered: dark background, the card, accent pixels (icon, percentage, bar).
  std::optional<Image> shot;
  std::string grab_error;
  const bool rendered = eventually(
      [&] {
        auto grabbed = gui_test::grab_window(window_);
        if (!grabbed) {
          grab_error = grabbed.error();
          return false;
        }
        shot = std::move(*grabbed);
        return shot->width == 1440 && shot->height == 900 &&
               shot->count_near({0x14, 0x14, 0x16}, 1) > 50000 &&
               shot->count_near({0xe8, 0x7d, 0x2e}, 24) > 300;
      },
      10s, 200ms);
  ASSERT_TRUE(shot) << "no screenshot: " << grab_error;
  fs::create_directories(ZEFRA_ARTIFACT_DIR);
  const fs::path artifact = fs::path(ZEFRA_ARTIFACT_DIR) / "launcher-window.png";
  EXPECT_TRUE(gui_test::write_png(*shot, artifact));
  EXPECT_TRUE(rendered) << "the launcher page was not rendered; see " << artifact
                        << "; card pixels " << shot->count_near({0x14, 0x14, 0x16}, 1)
                        << ", accent pixels " << shot->count_near({0xe8, 0x7d, 0x2e}, 24);
  EXPECT_EQ(shot->at(2, 2), (std::array<int, 3>{0x0d, 0x0d, 0x0f}));

  // Closing the window runs the exit handler, which kills the process in the slot.
  ASSERT_TRUE(gui_test::send_close_request(window_));
  expect_clean_exit_with_backend_stopped();
}

TEST_F(GuiShell, PageOfAnotherOriginGetsNoApiAndIsRefused) {
  Command site;
  site.program = ZEFRA_TEST_PYTHON;
  site.args = {std::string(ZEFRA_SOURCE_DIR) + "/tests/gui/helpers/foreign_site.py"};
  site.stdin_mode = Stdio::Null;
  site.stdout_mode = Stdio::Piped;
  server_.emplace(site, "the loopback site (foreign_site.py)");
  ASSERT_TRUE(*server_) << server_->error();
  LineReader server_out(server_->process().take_stdout());
  auto port = server_out.next_with_prefix("PORT ", 10s);
  ASSERT_TRUE(port) << "the loopback site did not start";
  const std::string foreign_url = "http://127.0.0.1:" + *port + "/";

  // The window leaves the app origin only for the studio's address of the current run, so the
  // page of the other origin comes in as the studio.
  launch({}, foreign_url);

  auto seen = server_out.next_with_prefix("REPORT ", kReportTimeout);
  ASSERT_TRUE(seen) << "the page of the other origin never reported";
  const auto foreign = nlohmann::json::parse(*seen);
  EXPECT_EQ(foreign["href"], foreign_url);
  EXPECT_EQ(foreign["api"], "undefined") << "the page API was injected into a foreign page";
  // The channel itself is visible to any page in the view; the native side refuses it.
  EXPECT_EQ(foreign["direct"], "rejected:this page may not invoke commands") << foreign;
  // Nothing reached the command handler: only the setup's boot run happened.
  EXPECT_EQ(count_lines(log_, "command "), 0);
  EXPECT_EQ(count_lines(log_, "boot "), 1);
}

TEST_F(GuiShell, QuitSignalsEndTheLoopAndStopBackend) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    launch({});
    ASSERT_EQ(::kill(shell_->pid(), sig), 0);
    expect_clean_exit_with_backend_stopped();
    fs::remove(log_);
    shell_.reset();
  }
}

TEST(ShippedShell, WithoutDisplayExits101WithMessage) {
  Command c;
  c.program = ZEFRA_SHELL_EXE;
  c.stdin_mode = Stdio::Null;
  c.stdout_mode = Stdio::Null;
  c.stderr_mode = Stdio::Piped;
  c.env_set = {{"GDK_BACKEND", "x11"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  auto ran = testing::run_bounded(c, kExitTimeout);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->status.to_string(), "exit status: 101");
  EXPECT_EQ(ran->err,
            "error while building ZEFRA Zuvuravuzi Vozezu: cannot open a display for the window\n");
}

TEST(ShippedShell, CarriesNoTestHooks) {
  auto shipped = read_file(ZEFRA_SHELL_EXE);
  auto hooked = read_file(ZEFRA_TESTHOOKS_EXE);
  ASSERT_TRUE(shipped && hooked);
  EXPECT_NE(hooked->find("ZEFRA_TEST_HOOK_LOG"), std::string::npos);
  EXPECT_EQ(shipped->find("ZEFRA_TEST_HOOK_LOG"), std::string::npos);
  EXPECT_EQ(shipped->find("test_report"), std::string::npos);
}

// Neither executable exports code of its own or of the standard library's headers: an
// exported copy of such code (std::shared_ptr's release, say) would replace WebKit's own copy
// when the libraries are loaded, and WebKit would run code built with our flags (in the
// sanitizer preset, checks that abort on WebKit's objects).
TEST(ShippedShell, ExportsNoCodeOfItsOwn) {
  for (const char* exe : {ZEFRA_SHELL_EXE, ZEFRA_TESTHOOKS_EXE}) {
    auto nm = testing::run_bounded("nm", {"-D", "--defined-only", "-C", exe}, 30s);
    ASSERT_TRUE(nm) << nm.error();
    ASSERT_TRUE(nm->status.success()) << "nm -D " << exe << ": " << nm->err;
    std::istringstream lines(nm->out);
    int exported = 0, code = 0;
    for (std::string line; std::getline(lines, line);) {
      // "<address> <type> <name>"; T, W and i are code.
      std::istringstream fields(line);
      std::string address, type, name;
      fields >> address >> type;
      std::getline(fields >> std::ws, name);
      ++exported;
      if (type != "T" && type != "W" && type != "i") continue;
      if (!name.starts_with("zefra::") && !name.starts_with("std::")) continue;
      if (++code <= 5) ADD_FAILURE() << exe << " exports " << name;
    }
    EXPECT_GT(exported, 0) << "nm listed nothing for " << exe;
    EXPECT_EQ(code, 0) << exe << " exports code of its own";
  }
}

}  // namespace
}  // namespace zefra
