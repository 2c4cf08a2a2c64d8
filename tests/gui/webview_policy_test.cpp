// The real window with a stand-in studio on a loopback port: where the page may take the
// window (and what goes to the default browser instead), new windows, downloads through the
// save dialog, the web process ending under the studio and under the launcher, a missing
// asset, and the desktop keys. Uses vantle-studio-testhooks, whose boot run ends with the
// Ready event for the stand-in's address.
//
// The default browser is a recorder registered the way a desktop registers one: a desktop
// entry for the http(s) schemes named in mimeapps.list, found by GIO's default-handler lookup.
// linux-only-file: the GTK window shell's tests; WebKitGTK's web process is found through /proc.

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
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
#include "report/failure_hint.h"
#include "shell/page_gone.h"
#include "support/bounded_child.h"
#include "support/hooked_shell.h"
#include "support/liveness.h"
#include "support/log_lines.h"
#include "support/wait.h"
#include "window/gtk/web_sandbox.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::Command;
using os::Process;
using os::Stdio;
using Clock = std::chrono::steady_clock;
using testing::count_lines;
using testing::eventually;
using testing::line_with_prefix;
using testing::process_running;
using testing::read_lines;
using gui_test::LineReader;

constexpr auto kStartTimeout = 45s;
constexpr auto kStepTimeout = 20s;
constexpr auto kToolTimeout = 15s;
// The toolkit's colour for selected text (the save dialog's name while it is selected).
constexpr std::array<int, 3> kSelection{53, 132, 228};

/// xdotool to its end within kToolTimeout; a hang is killed and fails the test.
void xdo(std::vector<std::string> args) {
  auto r = testing::run_bounded("xdotool", std::move(args), kToolTimeout);
  if (!r) ADD_FAILURE() << r.error();
}

std::string proc_field(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::string text;
  std::getline(in, text);
  return text;
}

pid_t parent_of(pid_t pid) {
  // /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold spaces, so from the last ')'.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

struct WebProcess {
  pid_t pid = 0;
  bool under_bwrap = false;  // a bubblewrap process stands between it and the shell
};

/// The WebKit web process started by the shell `shell`, if one runs.
std::optional<WebProcess> web_process_of(pid_t shell) {
  DIR* d = ::opendir("/proc");
  if (!d) return std::nullopt;
  std::optional<WebProcess> found;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0 || proc_field(pid, "comm") != "WebKitWebProces") continue;
    WebProcess w{pid, false};
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
      if (up == shell) {
        found = w;
        break;
      }
      if (proc_field(up, "comm") == "bwrap") w.under_bwrap = true;
    }
    if (found) break;
  }
  ::closedir(d);
  return found;
}

class WebViewRules : public gui_test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (gui_test::stopped()) return;
    dir_ = tmp.path();
    home_ = dir_ / "home";
    fs::create_directories(home_ / ".config");
    fs::create_directories(home_ / "Downloads");
    fs::create_directories(dir_ / "data/applications");
    log_ = dir_ / "hooks.log";
    browser_log_ = dir_ / "browser.log";

    // The user's Downloads folder and default browser, as a desktop session records them.
    write(home_ / ".config/user-dirs.dirs",
          "XDG_DOWNLOAD_DIR=\"" + (home_ / "Downloads").string() + "\"\n");
    write(dir_ / "browser.sh",
          "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browser_log_.string() + "'\n");
    fs::permissions(dir_ / "browser.sh", fs::perms::owner_all);
    write(dir_ / "data/applications/zefra-test-browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" +
              (dir_ / "browser.sh").string() +
              " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    write(home_ / ".config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/http=zefra-test-browser.desktop\n"
          "x-scheme-handler/https=zefra-test-browser.desktop\n");

    Command site;
    site.program = ZEFRA_TEST_PYTHON;
    site.args = {std::string(ZEFRA_SOURCE_DIR) + "/tests/gui/helpers/studio_standin.py"};
    site.stdin_mode = Stdio::Null;
    site.stdout_mode = Stdio::Piped;
    server_.emplace(site, "the stand-in studio (studio_standin.py)");
    ASSERT_TRUE(*server_) << server_->error();
    server_out_.emplace(server_->process().take_stdout());
    auto port = server_out_->next_with_prefix("PORT ", 10s);
    ASSERT_TRUE(port) << "the stand-in studio did not start";
    studio_url_ = "http://127.0.0.1:" + *port + "/";
  }

  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "shell output:\n%s\n", shell_output().c_str());
    shell_.reset();  // kills what is left of the shell's process group, and reaps it
    if (slot_pid_ > 0 && process_running(slot_pid_)) ::kill(slot_pid_, SIGKILL);
    server_.reset();
    // The web process's sandbox ends with the shell, but a moment after it: until then it may
    // still write below the folder, and a removal that raced it leaves a file behind.
    EXPECT_TRUE(eventually(
        [&] {
          std::error_code ec;
          fs::remove_all(dir_, ec);
          return !ec;
        },
        10s))
        << "cannot remove " << dir_;
  }

  static void write(const fs::path& p, const std::string& text) {
    ASSERT_TRUE(write_file(p, text)) << p;
  }

  /// Starts the hooked shell, its output going to a file (so helpers it leaves behind never
  /// hold the test's output open).
  void launch(bool studio, const std::string& probe,
              std::vector<std::pair<std::string, std::string>> env = {}) {
    testing::HookedShellOptions o;
    // What the fixture set for every launch (env_), then this launch's own.
    o.env = env_;
    o.env.insert(o.env.end(), env.begin(), env.end());
    // HOME is left as it is: with a home folder of its own, WebKit's sandboxed bus proxy
    // failed to start under the test's session bus (the cause is not understood yet).
    o.config_home = home_ / ".config";
    o.data_home = dir_ / "data";
    o.hook_log = log_;
    o.slot_child = "1";
    // Sanitizer preset: full allocation stacks. The toolkit's file chooser (the save
    // dialog) drops a few small strings from its background folder work; the quick
    // frame-pointer walk cannot get through the system libraries, built without frame
    // pointers, so it reported them with made-up callers that no suppression names and
    // the shell ended with a leak report.
    o.full_leak_stacks = true;
    o.output_log = dir_ / "shell.log";
    if (studio) o.studio_url = studio_url_;
    if (!probe.empty()) o.probe = "tests/gui/helpers/" + probe;
    shell_.emplace(o);
    ASSERT_TRUE(*shell_) << shell_->error();
    shell_pid_ = shell_->pid();
    window_ = find_window({}, kStartTimeout);
    ASSERT_NE(window_, "") << "no visible window of the shell; its output:\n" << shell_output();
    ASSERT_TRUE(eventually([&] { return line_with_prefix(log_, "slot-pid ").has_value(); }, 10s));
    slot_pid_ = std::stoi(*line_with_prefix(log_, "slot-pid "));
  }

  /// The shell's first visible top-level window titled `title` (any, when empty), its id
  /// written as xdotool takes it, or "". Asked over the test's one display connection.
  std::string find_window(std::string_view title, std::chrono::milliseconds timeout) {
    const auto id = gui_test::toplevel_within(shell_pid_, timeout, title);
    return id ? std::to_string(*id) : std::string();
  }

  bool window_gone(const std::string& id) {
    return eventually(
        [&] {
          const auto open = gui_test::toplevels_of(shell_pid_);
          return std::find(open.begin(), open.end(), std::stoul(id)) == open.end();
        },
        kStepTimeout, 100ms);
  }

  /// A real click in the middle of the studio page (user gesture included).
  void click_page() {
    xdo({"mousemove", "--window", window_, "720", "450"});
    xdo({"click", "1"});
  }

  void keys_to(const std::string& window, std::vector<std::string> keys) {
    xdo({"windowfocus", "--sync", window});
    keys.insert(keys.begin(), "key");
    xdo(keys);
  }

  std::optional<std::string> report(std::string_view prefix) {
    return server_out_->next_with_prefix(std::string("REPORT ") + std::string(prefix),
                                         kStepTimeout);
  }

  /// Starts a download from the page and waits for its save dialog to take keys: the dialog
  /// is mapped and titled a moment before its name field has the focus, and keys sent before
  /// that are lost (on a loaded machine the dialog then keeps its suggested name and never
  /// sees the Return). Ready once the dialog shows the suggested name selected in the field at
  /// its top, which is what it does when it gives the field the focus.
  std::string download_dialog() {
    click_page();
    const std::string dialog = find_window("Save Download", kStepTimeout);
    if (dialog.empty()) return dialog;
    const bool ready = eventually(
        [&] {
          const auto pic = gui_test::grab_window(std::stoul(dialog));
          if (!pic) return false;
          for (int y = 0; y < std::min(pic->height, 60); ++y) {
            for (int x = 0; x < pic->width; ++x) {
              if (pic->at(x, y) == kSelection) return true;
            }
          }
          return false;
        },
        kStepTimeout, 100ms);
    return ready ? dialog : std::string();
  }

  void close_notice(const char* title) {
    const std::string notice = find_window(title, kStepTimeout);
    ASSERT_NE(notice, "") << "no notice \"" << title << "\"";
    ASSERT_TRUE(gui_test::send_close_request(std::stoul(notice)));
    ASSERT_TRUE(window_gone(notice)) << "the notice did not close";
  }

  void expect_clean_exit_with_backend_stopped() {
    auto status = shell_->wait(15s);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->to_string(), "exit status: 0");
    EXPECT_FALSE(process_running(slot_pid_))
        << "the process in the backend slot outlived the shell";
  }

  std::string shell_output() const { return read_file(dir_ / "shell.log").value_or(""); }

  /// Starts a program on 127.0.0.1:`port` that is not the studio (the stand-in, its requests
  /// printed as "GET <path>") as squatter_. Retried for a moment: the port is free once the
  /// backend that held it is gone. False when it never could bind.
  bool squat(const std::string& port) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      Command site;
      site.program = ZEFRA_TEST_PYTHON;
      site.args = {std::string(ZEFRA_SOURCE_DIR) + "/tests/gui/helpers/studio_standin.py", "--port", port};
      site.stdin_mode = Stdio::Null;
      site.stdout_mode = Stdio::Piped;
      squatter_.reset();
      squatter_.emplace(site, "the program on the dead backend's port (studio_standin.py)");
      if (!*squatter_) continue;
      squatter_out_.emplace(squatter_->process().take_stdout());
      if (squatter_out_->next_with_prefix("PORT ", 10s)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  fs::path dir_, home_, log_, browser_log_;
  std::vector<std::pair<std::string, std::string>> env_;  // for the shell, set before launch
  std::optional<testing::OwnedChild> squatter_;
  std::optional<LineReader> squatter_out_;
  std::string studio_url_, window_;
  pid_t shell_pid_ = -1;
  std::optional<testing::HookedShell> shell_;
  std::optional<testing::OwnedChild> server_;
  std::optional<LineReader> server_out_;
  pid_t slot_pid_ = -1;
};

TEST_F(WebViewRules, StudioPageNavigationNewWindowsDownloadsAndKeys) {
  launch(/*studio=*/true, "");
  // The launcher opened the studio's address: the window accepted the announced origin.
  ASSERT_TRUE(report("ready 0 ")) << "the studio page never loaded";

  // Navigations away and new windows for outside addresses: the page stays, the browser gets
  // the http(s) ones. Each "did" comes from the same document, so the page never left.
  const auto port = studio_url_.substr(17, studio_url_.size() - 18);
  const std::vector<std::string> expected_browser = {
      "http://127.0.0.2:" + port + "/away",  // another host
      port == "65001" ? "http://127.0.0.1:65002/other-port" : "http://127.0.0.1:65001/other-port",
      "https://example.invalid/docs",   // window.open
      "https://example.invalid/blank",  // target=_blank
  };
  // The cases that reach the browser; the others (file:, the launcher page) must not.
  const std::vector<bool> to_browser = {true, true, false, false, true, true};
  std::size_t launched = 0;
  for (int i = 0; i <= 5; ++i) {
    click_page();
    ASSERT_TRUE(report("did " + std::to_string(i))) << "case " << i;
    if (!to_browser[static_cast<std::size_t>(i)]) continue;
    // Each browser start is waited for before the next case: two starts close together may
    // write their lines in either order.
    ++launched;
    ASSERT_TRUE(
        eventually([&] { return read_lines(browser_log_).size() >= launched; }, kStepTimeout))
        << "case " << i << " did not reach the default browser";
  }
  // Not there: the redirect no user asked for, file:, the launcher page.
  EXPECT_EQ(read_lines(browser_log_), expected_browser);

  // New windows for the studio's own pages open in this window.
  click_page();
  ASSERT_TRUE(report("ready 7 ")) << "window.open of a studio page did not load in the window";
  click_page();
  ASSERT_TRUE(report("ready 8 ")) << "a target=_blank studio link did not load in the window";
  EXPECT_EQ(gui_test::toplevels_of(shell_pid_), std::vector<unsigned long>{std::stoul(window_)})
      << "a second window appeared";

  // Download 1: the dialog opens in Downloads with the server's name; Enter keeps both.
  std::string dialog = download_dialog();
  ASSERT_NE(dialog, "") << "no save dialog ready for keys";
  keys_to(dialog, {"Return"});
  const fs::path first = home_ / "Downloads/clip-export.txt";
  EXPECT_TRUE(
      eventually([&] { return read_file(first).value_or("") == "exported clip\n"; }, kStepTimeout))
      << "nothing saved at " << first;
  close_notice("Download finished");

  // Download 2: a place the user types, from the folder the dialog opened in (Downloads).
  // Typed as a relative path: the dialog then lists only the small folders on the way, not
  // the machine's /tmp, which under the sanitizer on a loaded machine took it longer than
  // the step's deadline.
  fs::create_directories(dir_ / "chosen");
  const fs::path chosen = dir_ / "chosen/export-copy.txt";
  dialog = download_dialog();
  ASSERT_NE(dialog, "") << "no save dialog ready for keys";
  keys_to(dialog, {"ctrl+a"});
  xdo({"type", "--delay", "20", "../../chosen/export-copy.txt"});
  keys_to(dialog, {"Return"});
  EXPECT_TRUE(
      eventually([&] { return read_file(chosen).value_or("") == "exported clip\n"; }, kStepTimeout))
      << "nothing saved at " << chosen;
  close_notice("Download finished");

  // Download 3: cancelled in the dialog, so nothing is written.
  dialog = download_dialog();
  ASSERT_NE(dialog, "") << "no save dialog ready for keys";
  keys_to(dialog, {"Escape"});
  ASSERT_TRUE(window_gone(dialog)) << "the save dialog did not close";

  // Zoom in, back, out; reload by F5 and by Ctrl+R.
  keys_to(window_, {"ctrl+equal"});
  auto width = report("width ");
  ASSERT_TRUE(width) << "Ctrl+= did not zoom";
  EXPECT_LT(std::stoi(*width), 1440);
  keys_to(window_, {"ctrl+0"});
  width = report("width ");
  ASSERT_TRUE(width);
  EXPECT_EQ(std::stoi(*width), 1440);
  keys_to(window_, {"ctrl+minus"});
  width = report("width ");
  ASSERT_TRUE(width) << "Ctrl+- did not zoom";
  EXPECT_GT(std::stoi(*width), 1440);
  keys_to(window_, {"F5"});
  EXPECT_TRUE(report("ready 8 ")) << "F5 did not reload";
  keys_to(window_, {"ctrl+r"});
  EXPECT_TRUE(report("ready 8 ")) << "Ctrl+R did not reload";

  // The cancelled download left nothing behind.
  std::vector<std::string> saved;
  for (auto& e : fs::directory_iterator(home_ / "Downloads")) saved.push_back(e.path().string());
  EXPECT_EQ(saved, std::vector<std::string>{first.string()});
  EXPECT_EQ(read_lines(browser_log_), expected_browser);

  // Ctrl+Q: the normal way out, backend included.
  keys_to(window_, {"ctrl+q"});
  expect_clean_exit_with_backend_stopped();
}

TEST_F(WebViewRules, WebProcessEndingUnderTheStudioBringsBackLauncherWithRetry) {
  launch(/*studio=*/true, "probe_recovery.js");
  ASSERT_TRUE(report("ready 0 ")) << "the studio page never loaded";

  std::optional<WebProcess> web;
  ASSERT_TRUE(eventually([&] { return (web = web_process_of(shell_pid_)).has_value(); }, 10s))
      << "no web process under the shell";
  // The sandbox is on exactly where bubblewrap can start (and the shell said so otherwise).
  const bool sandbox =
      window::gtk::sandbox_usable(window::gtk::kBwrapPath, window::gtk::kDbusProxyPath)
          .has_value();
  EXPECT_EQ(web->under_bwrap, sandbox);

  ASSERT_EQ(::kill(web->pid, SIGKILL), 0);
  ASSERT_TRUE(
      eventually([&] { return line_with_prefix(log_, "report ").has_value(); }, kStepTimeout))
      << "the launcher with an error never came back";
  const auto seen = nlohmann::json::parse(*line_with_prefix(log_, "report "));
  EXPECT_EQ(seen["href"], "zefra://app/index.html");
  EXPECT_EQ(seen["error"], std::string(kStudioPageGoneError));
  EXPECT_EQ(seen["actions"], "flex") << "no retry button";

  // The probe pressed Retry: a new boot run, which opens the studio again.
  EXPECT_TRUE(eventually([&] { return count_lines(log_, "boot ") == 2; }, kStepTimeout));
  EXPECT_TRUE(report("ready 0 ")) << "the studio did not come back after Retry";

  ASSERT_TRUE(gui_test::send_close_request(std::stoul(window_)));
  expect_clean_exit_with_backend_stopped();
}

// The studio's backend is killed while its page is on show (the real backend start and
// supervisor, the stand-in backend in tests/gui/helpers/studio_backend): the launcher comes back with
// the reason, the backend's last lines and Restart. A program that takes the dead backend's
// port is never loaded, neither by going back in the history nor by the reload keys; the
// studio page never got one of the shell's boot events; Restart shows a new studio.
TEST_F(WebViewRules, BackendEndingUnderTheStudioBringsBackLauncherWithReasonAndRestart) {
  const fs::path reports = dir_ / "studio_reports.log";
  // The shell passes none of Python's own variables to its children, so the stand-in
  // backend is kept from writing bytecode into the source tree by its command line (-B).
  const fs::path python = dir_ / "python-B";
  {
    std::ofstream out(python);
    out << "#!/bin/sh\nexec " << ZEFRA_TEST_PYTHON << " -B \"$@\"\n";
  }
  fs::permissions(python, fs::perms::owner_all);
  env_ = {{"ZEFRA_TEST_BACKEND_DIR", std::string(ZEFRA_SOURCE_DIR) + "/tests/gui/helpers/studio_backend"},
          {"ZEFRA_TEST_BACKEND_PYTHON", python.string()},
          {"ZEFRA_TEST_STUDIO_REPORTS", reports.string()}};
  launch(/*studio=*/false, "probe_stopped.js");
  ASSERT_TRUE(eventually([&] { return count_lines(reports, "ready ") == 1; }, kStartTimeout))
      << "the studio page never loaded";
  // The page on show has made its backend write a line, which the shell sends to the page.
  ASSERT_TRUE(eventually([&] { return count_lines(reports, "tick") == 1; }, kStepTimeout));
  const auto backend = line_with_prefix(reports, "backend ");
  const pid_t pid = std::stoi(backend->substr(0, backend->find(' ')));
  const std::string port = backend->substr(backend->find(' ') + 1);
  ASSERT_EQ(*line_with_prefix(reports, "ready "), port);

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(squat(port)) << "port " << port << " did not come free";

  ASSERT_TRUE(
      eventually([&] { return line_with_prefix(log_, "report ").has_value(); }, kStepTimeout))
      << "the launcher with the stopped screen never came back";
  const auto seen = nlohmann::json::parse(*line_with_prefix(log_, "report "));
  EXPECT_EQ(seen["href"], "zefra://app/index.html");
  EXPECT_EQ(seen["title"], "The studio stopped unexpectedly");
  EXPECT_EQ(seen["status"], "The studio stopped unexpectedly");
  EXPECT_EQ(seen["reason"], "SIGKILL");
  const auto lines = seen["lines"].get<std::vector<std::string>>();
  for (const char* line : {"studio line 1", "studio line 3", "served the studio page"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_EQ(seen["focused"], "btnRestart");

  // The reload keys on the window: nothing of the old port comes back.
  keys_to(window_, {"F5"});
  keys_to(window_, {"ctrl+r"});
  // Restart (the focused button): a new boot run, a new backend, the studio again.
  keys_to(window_, {"Return"});
  EXPECT_TRUE(eventually([&] { return count_lines(log_, "command restart_studio ") == 1; },
                         kStepTimeout));
  EXPECT_TRUE(eventually([&] { return count_lines(log_, "boot ") == 2; }, kStepTimeout));
  EXPECT_TRUE(eventually([&] { return count_lines(reports, "ready ") == 2; }, kStartTimeout))
      << "the studio did not come back after Restart";

  EXPECT_EQ(squatter_out_->next_with_prefix("GET ", 1s), std::nullopt)
      << "the window loaded the program on the dead backend's port";
  EXPECT_EQ(count_lines(reports, "boot-event"), 0) << "a studio page got a boot event";

  ASSERT_TRUE(gui_test::send_close_request(std::stoul(window_)));
  expect_clean_exit_with_backend_stopped();
}

TEST_F(WebViewRules, WebProcessEndingUnderTheLauncherReloadsItAndMissingAssetIs404) {
  launch(/*studio=*/false, "probe_recovery.js");
  ASSERT_TRUE(
      eventually([&] { return count_lines(log_, "command page_loaded ") == 1; }, kStartTimeout))
      << "the launcher page never loaded";
  ASSERT_TRUE(
      eventually([&] { return count_lines(log_, "command asset_status_") == 1; }, kStepTimeout));
  EXPECT_EQ(count_lines(log_, "command asset_status_404 "), 1) << "a missing asset is not a 404";

  std::optional<WebProcess> web;
  ASSERT_TRUE(eventually([&] { return (web = web_process_of(shell_pid_)).has_value(); }, 10s));
  ASSERT_EQ(::kill(web->pid, SIGKILL), 0);
  EXPECT_TRUE(
      eventually([&] { return count_lines(log_, "command page_loaded ") == 2; }, kStepTimeout))
      << "the launcher page was not loaded again";
  // Loaded again, not turned into an error: no report, no new boot run.
  EXPECT_FALSE(line_with_prefix(log_, "report ").has_value());
  EXPECT_EQ(count_lines(log_, "boot "), 1);

  ASSERT_TRUE(gui_test::send_close_request(std::stoul(window_)));
  expect_clean_exit_with_backend_stopped();
}

TEST_F(WebViewRules, LauncherLoadedAgainAfterItsWebProcessEndedShowsTheErrorHintRetryAndLog) {
  launch(/*studio=*/false, "probe_replay.js", {{"ZEFRA_TEST_BOOT_ERROR", "1"}});
  ASSERT_TRUE(eventually([&] { return count_lines(log_, "note ") == 1; }, kStartTimeout))
      << "the launcher never showed the boot run's error";
  const auto before = nlohmann::json::parse(*line_with_prefix(log_, "note "));
  const std::string error = "FFmpeg download failed: test server refused";
  const auto hint = report::failure_hint_text(
      report::Failure{report::FailureKind::FfmpegDownload, error, std::nullopt}, std::nullopt);
  ASSERT_TRUE(hint.has_value());
  EXPECT_EQ(before["error"], error);
  EXPECT_EQ(before["hint"], *hint);

  std::optional<WebProcess> web;
  ASSERT_TRUE(eventually([&] { return (web = web_process_of(shell_pid_)).has_value(); }, 10s));
  ASSERT_EQ(::kill(web->pid, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return count_lines(log_, "note ") == 2; }, kStepTimeout))
      << "the launcher loaded again does not show the error";
  const auto lines = read_lines(log_);
  const auto it = std::find_if(lines.rbegin(), lines.rend(),
                               [](const std::string& l) { return l.starts_with("note "); });
  const auto after = nlohmann::json::parse(it->substr(5));

  // The same screen as before the web process ended: the error, its hint, Retry and the log.
  EXPECT_EQ(after["href"], "zefra://app/index.html");
  EXPECT_EQ(after["error"], error);
  EXPECT_EQ(after["hint"], *hint);
  EXPECT_EQ(after["actions"], "flex");
  EXPECT_EQ(after["retry"], true);
  EXPECT_EQ(after["status"], "Setup failed");
  EXPECT_EQ(after["pct"], "40%");
  const std::string log = after["log"];
  for (const char* line : {"test boot 1", "[ 40%] Downloading FFmpeg...", "test line 1",
                           "test line 3", "ERROR: FFmpeg download failed: test server refused"}) {
    EXPECT_NE(log.find(line), std::string::npos) << "missing log line \"" << line << "\" in:\n"
                                                 << log;
  }
  EXPECT_EQ(after["log"], before["log"]) << "the log is not the one shown before";
  // Each launcher document asked for its state once; it was shown again, not run again.
  EXPECT_EQ(count_lines(log_, "state {\"replay\":true}"), 2);
  EXPECT_EQ(count_lines(log_, "boot "), 1);

  ASSERT_TRUE(gui_test::send_close_request(std::stoul(window_)));
  expect_clean_exit_with_backend_stopped();
}

}  // namespace
}  // namespace zefra
