// What a browser gives the studio, in the real window with the probe studio build
// (tests/e2e/probe_studio, served by Debian's uvicorn through the real backend start): its
// videos play (H.264/AAC in MP4, VP9/Opus in WebM), the formats the page may play are the
// ones --diagnostics lists, an element's full screen is the window's own and Escape brings
// it back without the window's place taking the screen's size, and a microphone request
// (WebKit's mock devices) is asked about once and then allowed for the studio's origin, and
// a file dropped on the page reaches it.
// No window manager runs under Xvfb: the test plays its part for full screen.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/bounded_read.h"
#include "common/fs_util.h"
#include "helpers/display_test.h"
#include "helpers/x_close.h"
#include "helpers/x_display.h"
#include "helpers/x_drop.h"
#include "helpers/x_focus.h"
#include "helpers/x_geometry.h"
#include "helpers/x_wm_requests.h"
#include "support/bounded_child.h"
#include "support/hooked_shell.h"
#include "support/log_lines.h"
#include "support/test_paths.h"
#include "support/wait.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::count_lines;
using testing::eventually;
using testing::line_with_prefix;

constexpr auto kStartTimeout = 60s;
constexpr auto kStepTimeout = 20s;
constexpr auto kToolTimeout = 15s;
const std::vector<std::string> kFullScreen{"_NET_WM_STATE_FULLSCREEN"};

void xdo(std::vector<std::string> args) {
  auto r = testing::run_bounded("xdotool", std::move(args), kToolTimeout);
  if (!r) ADD_FAILURE() << r.error();
}

class PageFeatures : public gui_test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (gui_test::stopped()) return;
    dir_ = tmp.path();
    fs::create_directories(dir_ / "config");
    reports_ = dir_ / "reports.log";
    // The shell passes none of Python's own variables to its children: -B on the command
    // line keeps the probe's bytecode out of the source tree.
    python_ = dir_ / "python-B";
    ASSERT_TRUE(write_file(python_, std::string("#!/bin/sh\nexec ") + ZEFRA_TEST_PYTHON +
                                        " -B \"$@\"\n"));
    fs::permissions(python_, fs::perms::owner_all);
  }

  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "shell output:\n%s\nreports:\n%s\n",
                   read_file(dir_ / "shell.log").value_or("").c_str(),
                   read_file(reports_).value_or("").c_str());
    }
    shell_.reset();
    EXPECT_TRUE(eventually(
        [&] {
          std::error_code ec;
          fs::remove_all(dir_, ec);
          return !ec;
        },
        10s));
  }

  void launch(std::vector<std::string> args = {}) {
    testing::HookedShellOptions o;
    o.args = std::move(args);
    o.env = {{"ZEFRA_TEST_BACKEND_DIR", std::string(ZEFRA_SOURCE_DIR) + "/tests/e2e/probe_studio"},
             {"ZEFRA_TEST_BACKEND_PYTHON", python_.string()},
             {"ZEFRA_PROBE_REPORTS", reports_.string()},
             {"ZEFRA_TEST_MOCK_CAPTURE", "1"},
             {"ZEFRA_TEST_PERMISSION_ANSWER", "allow"}};
    o.config_home = dir_ / "config";
    o.data_home = dir_ / "data";
    o.hook_log = dir_ / "hooks.log";
    o.full_leak_stacks = true;
    o.output_log = dir_ / "shell.log";
    shell_.emplace(o);
    ASSERT_TRUE(*shell_) << shell_->error();
    const auto id = gui_test::toplevel_within(shell_->pid(), kStartTimeout);
    ASSERT_TRUE(id) << "no visible window of the shell";
    window_ = *id;
  }

  /// The JSON of the `n`th report (from 1) of kind `what`, once the page sent it.
  std::optional<nlohmann::json> reported(std::string_view what, int n = 1,
                                         std::chrono::seconds timeout = kStepTimeout) {
    const std::string prefix = std::string(what) + " ";
    std::optional<nlohmann::json> found;
    eventually(
        [&] {
          int seen = 0;
          for (const auto& line : testing::read_lines(reports_)) {
            if (line.starts_with(prefix) && ++seen == n) {
              found = nlohmann::json::parse(line.substr(prefix.size()), nullptr, false);
              return true;
            }
          }
          return false;
        },
        timeout, 100ms);
    return found;
  }

  void key(const std::string& name) {
    xdo({"windowfocus", "--sync", std::to_string(window_)});
    xdo({"key", name});
  }

  fs::path dir_, reports_, python_;
  std::optional<testing::HookedShell> shell_;
  unsigned long window_ = 0;
};

// The formats the page can play are the ones the shipped --diagnostics says play.
std::map<std::string, bool> diagnostics_formats() {
  auto run = testing::run_bounded(ZEFRA_SHELL_EXE, {"--diagnostics"}, 60s);
  std::map<std::string, bool> plays;
  if (!run) return plays;
  const std::string& out = run->out;
  const auto at = out.find("== Media formats the window plays ==");
  if (at == std::string::npos) return plays;
  std::istringstream lines(out.substr(at));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) plays[line.substr(0, colon)] = line.substr(colon + 2) == "plays";
  }
  return plays;
}

TEST_F(PageFeatures, VideosPlayFullScreenIsTheWindowsAndTheMicrophoneIsAskedOnce) {
  ASSERT_TRUE(gui_test::watch_wm_state_requests());
  launch();
  const auto ready = reported("ready", 1, kStartTimeout);
  ASSERT_TRUE(ready) << "the probe studio never loaded";
  const std::string origin = (*ready)["origin"];
  ASSERT_TRUE(origin.starts_with("http://127.0.0.1:")) << origin;

  // Both videos play: their time advances.
  for (int n : {1, 2}) {
    const auto media = reported("media", n);
    ASSERT_TRUE(media) << "video " << n << " reported nothing";
    EXPECT_TRUE(media->contains("currentTime")) << media->dump();
    EXPECT_GT(media->value("currentTime", 0.0), 0.0) << media->dump();
  }
  const auto can = reported("canplay");
  ASSERT_TRUE(can);
  const auto listed = diagnostics_formats();
  ASSERT_EQ(listed.size(), 7u);
  for (const auto& [format, plays] : listed) {
    EXPECT_EQ((*can)[format] != "", plays) << format << ": the page says " << (*can)[format];
  }

  // The microphone: one question (answered Allow by the hooks, through the dialog), then
  // allowed without one; the answer is kept in the data folder for the studio's origin.
  for (int n : {1, 2}) {
    const auto mic = reported("microphone", n);
    ASSERT_TRUE(mic) << "microphone request " << n << " got no answer";
    EXPECT_EQ((*mic)["allowed"], true) << mic->dump();
    EXPECT_EQ((*mic)["tracks"], 1) << mic->dump();
  }
  EXPECT_EQ(count_lines(dir_ / "hooks.log", "question "), 1);
  EXPECT_EQ(line_with_prefix(dir_ / "hooks.log", "question "),
            "Allow Vantle Studio to use your microphone?");
  auto kept = read_regular_file_bounded(dir_ / "data/studio.vantle.desktop/permissions.json",
                                        1 << 16);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(nlohmann::json::parse(*kept), (nlohmann::json{{origin, {{"microphone", true}}}}));

  // A file dropped from another program onto the page's drop area reaches the page there
  // (its drop event, offering a uri-list): the window neither blocks the drop nor lets it
  // navigate away from the studio. What the page gets of the file is WebKit's to give.
  const fs::path dropped = dir_ / "clip notes.txt";
  ASSERT_TRUE(write_file(dropped, "scene 12 keeps\n"));
  const std::string uri = "file://" + dir_.string() + "/clip%20notes.txt";
  const auto drop = gui_test::drop_uris(window_, 400, 300, uri + "\r\n", kStepTimeout);
  EXPECT_TRUE(drop.accepted && drop.finished) << drop.error;
  const auto files = reported("dropped");
  ASSERT_TRUE(files) << "the page never saw the drop";
  const auto types = (*files)["types"];
  EXPECT_NE(std::find(types.begin(), types.end(), "text/uri-list"), types.end())
      << files->dump();
  EXPECT_EQ((*files)["at"], origin + "/") << files->dump();

  // Full screen from the page (a key press is its user gesture): the window asks for full
  // screen, the test puts it there as a window manager would; Escape asks to leave it.
  const auto normal = gui_test::window_rect(window_);
  const auto screen = gui_test::screen_rect();
  ASSERT_TRUE(normal && screen);
  key("f");
  std::optional<gui_test::WmStateRequest> request;
  ASSERT_TRUE(eventually(
      [&] {
        request = gui_test::next_wm_state_request(200ms);
        return request && request->window == window_ && request->states == kFullScreen;
      },
      kStepTimeout))
      << "the window never asked for full screen";
  EXPECT_TRUE(request->add);
  ASSERT_TRUE(gui_test::set_wm_state(window_, kFullScreen));
  ASSERT_TRUE(gui_test::move_resize(window_, {0, 0, screen->width, screen->height}));
  const auto on = reported("fullscreen", 1);
  ASSERT_TRUE(on) << "the page never went full screen";
  EXPECT_EQ((*on)["on"], true);

  key("Escape");
  ASSERT_TRUE(eventually(
      [&] {
        request = gui_test::next_wm_state_request(200ms);
        return request && request->window == window_ && request->states == kFullScreen &&
               !request->add;
      },
      kStepTimeout))
      << "Escape did not make the window leave full screen";
  ASSERT_TRUE(gui_test::set_wm_state(window_, {}));
  ASSERT_TRUE(gui_test::move_resize(window_, *normal));
  const auto off = reported("fullscreen", 2);
  ASSERT_TRUE(off) << "the page never left full screen";
  EXPECT_EQ((*off)["on"], false);

  // Into full screen again and closed there: the place saved is the normal one.
  key("f");
  ASSERT_TRUE(eventually(
      [&] {
        request = gui_test::next_wm_state_request(200ms);
        return request && request->window == window_ && request->states == kFullScreen &&
               request->add;
      },
      kStepTimeout));
  ASSERT_TRUE(gui_test::set_wm_state(window_, kFullScreen));
  ASSERT_TRUE(gui_test::move_resize(window_, {0, 0, screen->width, screen->height}));
  ASSERT_TRUE(reported("fullscreen", 3));
  ASSERT_TRUE(gui_test::send_close_request(window_));
  auto status = shell_->wait(20s);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->to_string(), "exit status: 0");
  auto places = read_regular_file_bounded(dir_ / "data/studio.vantle.desktop/window.json", 1 << 16);
  ASSERT_TRUE(places) << places.error();
  const auto main = nlohmann::json::parse(*places)["main"];
  EXPECT_EQ(main["width"], normal->width) << *places;
  EXPECT_EQ(main["height"], normal->height) << *places;
  EXPECT_EQ(main["maximized"], false);
}

// With --inspect, Ctrl+Shift+I shows WebKit's Web Inspector and the page never sees the
// key; without it the key is the page's and no inspector shows.
TEST_F(PageFeatures, TheInspectorKeyShowsTheInspectorOnlyWithInspect) {
  for (const bool inspect : {false, true}) {
    SCOPED_TRACE(inspect ? "--inspect" : "no --inspect");
    fs::remove(reports_);
    fs::remove(dir_ / "hooks.log");
    launch(inspect ? std::vector<std::string>{"--inspect"} : std::vector<std::string>{});
    ASSERT_TRUE(reported("ready", 1, kStartTimeout)) << "the probe studio never loaded";
    key("ctrl+shift+i");
    if (inspect) {
      EXPECT_TRUE(eventually(
          [&] { return line_with_prefix(dir_ / "hooks.log", "inspector ").has_value(); },
          kStepTimeout))
          << "no inspector showed";
    } else {
      EXPECT_TRUE(reported("key")) << "the page never saw Ctrl+Shift+I";
    }
    // Either way, the other never happens: a marker key the page reports comes after it.
    key("ctrl+shift+i");
    if (inspect) {
      EXPECT_EQ(count_lines(reports_, "key "), 0);
    } else {
      ASSERT_TRUE(reported("key", 2));
      EXPECT_EQ(count_lines(dir_ / "hooks.log", "inspector "), 0);
    }
    ASSERT_TRUE(gui_test::send_close_request(window_));
    auto status = shell_->wait(20s);
    ASSERT_TRUE(status) << status.error();
    shell_.reset();
  }
}

}  // namespace
}  // namespace zefra
