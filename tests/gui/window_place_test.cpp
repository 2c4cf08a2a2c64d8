// The window opens where it was when the shell last exited: the real shell, launched again
// on the same data folder under Xvfb. No window manager runs there, so the test plays its
// part (moving, resizing, setting _NET_WM_STATE). Without one, a window that opens maximised
// can only ask for it: what the test sees is the request in _NET_WM_STATE over the window's
// normal place, not a maximised size.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/fs_util.h"
#include "common/settings.h"
#include "support/hooked_shell.h"
#include "support/log_lines.h"
#include "support/wait.h"
#include "helpers/display_test.h"
#include "helpers/x_close.h"
#include "helpers/x_display.h"
#include "helpers/x_focus.h"
#include "helpers/x_geometry.h"

namespace zefra::gui_test {
void PrintTo(const XRect& r, std::ostream* os) {
  *os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
}  // namespace zefra::gui_test

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui_test::XRect;

const std::vector<std::string> kMaximised = {"_NET_WM_STATE_MAXIMIZED_VERT",
                                             "_NET_WM_STATE_MAXIMIZED_HORZ"};

class WindowPlaceTest : public gui_test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (gui_test::stopped()) return;
    auto screen = gui_test::screen_rect();
    ASSERT_TRUE(screen);
    screen_ = *screen;
  }

  /// A shell on the test's data folder, and its window once it is mapped.
  struct Launch {
    std::unique_ptr<testing::HookedShell> shell;
    unsigned long window = 0;
  };
  /// `probe`: a page probe for the hooks (tests/gui/...), or empty.
  Launch launch(std::string probe = {}) {
    fs::create_directories(dir_);
    testing::HookedShellOptions o;
    o.data_home = dir_ / "data";
    o.hook_log = dir_ / "hooks.log";
    o.output_log = dir_ / "shell.log";
    o.probe = std::move(probe);
    Launch l{std::make_unique<testing::HookedShell>(o)};
    if (!*l.shell) {
      ADD_FAILURE() << l.shell->error();
      return l;
    }
    const auto window = gui_test::toplevel_within(l.shell->pid(), 30s);
    if (window) {
      l.window = *window;
    } else {
      ADD_FAILURE() << "no visible window of the shell (its output: "
                    << read_file(dir_ / "shell.log").value_or("none") << ")";
    }
    return l;
  }

  /// Closes the window as the user would; the shell then ends on its own.
  void close(Launch& l) {
    ASSERT_TRUE(gui_test::send_close_request(l.window));
    const auto status = l.shell->wait(15s);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->success()) << status->to_string();
  }

  /// `window`'s place once it is `expected` (or after a while, whatever it is then).
  static std::optional<XRect> settled_rect(unsigned long window, const XRect& expected) {
    std::optional<XRect> now;
    testing::eventually([&] { return (now = gui_test::window_rect(window)) == expected; }, 10s);
    return now;
  }

  fs::path places_file() const {
    return dir_ / "data" / std::string(settings::kAppIdentifier) /
           std::string(settings::kWindowPlacesFile);
  }
  void write_places(const std::string& text) const {
    fs::create_directories(places_file().parent_path());
    ASSERT_TRUE(write_file(places_file(), text));
  }
  nlohmann::json saved_places() const {
    return nlohmann::json::parse(read_file(places_file()).value_or("null"), nullptr, false);
  }
  static nlohmann::json place_json(const XRect& r, bool maximized) {
    return {{"main",
             {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height},
              {"maximized", maximized}}}};
  }

  /// The launches' folder, removed between the cases of one test.
  const fs::path dir_ = tmp / "launches";
  XRect screen_;
};

TEST_F(WindowPlaceTest, MovedAndResizedWindowComesBackWhereItWas) {
  const XRect moved{130, 90, 1200, 800};
  {
    auto first = launch();
    ASSERT_TRUE(first.window);
    ASSERT_TRUE(gui_test::move_resize(first.window, moved));
    ASSERT_EQ(settled_rect(first.window, moved), moved);
    // The close request reaches the shell after the move it was sent after.
    close(first);
  }
  EXPECT_EQ(saved_places(), place_json(moved, false));

  auto second = launch();
  ASSERT_TRUE(second.window);
  EXPECT_EQ(settled_rect(second.window, moved), moved);
  EXPECT_EQ(gui_test::wm_state(second.window), std::vector<std::string>{});
  close(second);
}

struct SetAsideCase {
  const char* what;
  std::vector<std::string> state;
  bool size_first;  // the window manager resizes before it sets the state
  bool maximized;   // what is saved
};

TEST_F(WindowPlaceTest, MaximisedOrFullScreenWindowSavesItsNormalPlace) {
  const XRect normal{150, 100, 1200, 800};  // the size probe_window_size.js waits for
  const std::vector<SetAsideCase> cases = {
      {"maximised, state first", kMaximised, false, true},
      {"maximised, size first", kMaximised, true, true},
      {"full-screen", {"_NET_WM_STATE_FULLSCREEN"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    auto l = launch("tests/gui/helpers/probe_window_size.js");
    ASSERT_TRUE(l.window);
    ASSERT_TRUE(gui_test::move_resize(l.window, normal));
    ASSERT_EQ(settled_rect(l.window, normal), normal);
    // A window manager acts on a window the user has left alone for a moment, not before the
    // shell has even seen the move: wait until the page was laid out at the new size.
    ASSERT_TRUE(testing::eventually(
        [&] { return testing::line_with_prefix(dir_ / "hooks.log", "report ").has_value(); },
        15s, 100ms))
        << "the page never had the size the window was given";
    // As a window manager sets a window aside: the state and the screen's size, in either
    // order.
    if (c.size_first) {
      ASSERT_TRUE(gui_test::move_resize(l.window, screen_));
    }
    ASSERT_TRUE(gui_test::set_wm_state(l.window, c.state));
    if (!c.size_first) {
      ASSERT_TRUE(gui_test::move_resize(l.window, screen_));
    }
    ASSERT_EQ(settled_rect(l.window, screen_), screen_);
    close(l);
    EXPECT_EQ(saved_places(), place_json(normal, c.maximized));
  }
}

struct OpenCase {
  const char* what;
  std::optional<std::string> saved;  // the places file; nullopt: none
  XRect expected;
  bool maximized;  // asked to be maximised
};

TEST_F(WindowPlaceTest, OpensAtTheSavedPlaceFittedToTheScreen) {
  const int w = screen_.width, h = screen_.height;
  auto centred = [&](int width, int height) {
    return XRect{(w - width) / 2, (h - height) / 2, width, height};
  };
  auto entry = [](int x, int y, int width, int height, bool maximized) {
    return place_json(XRect{x, y, width, height}, maximized).dump();
  };
  const std::vector<OpenCase> cases = {
      {"no file: as configured", std::nullopt, centred(1440, 900), false},
      {"a damaged file: as configured", R"({"main": {"x": 10, "y")", centred(1440, 900), false},
      {"its monitor is gone: centred", entry(w + 500, 50, 1200, 800, false), centred(1200, 800),
       false},
      {"partly off the screen: pulled in", entry(w - 400, h - 300, 1200, 800, false),
       XRect{w - 1200, h - 800, 1200, 800}, false},
      {"larger than the screen: shrunk to it", entry(0, 0, w + 1000, h + 1000, false),
       XRect{0, 0, w, h}, false},
      {"smaller than the minimum: raised to it", entry(40, 30, 400, 300, false),
       XRect{40, 30, 1060, 700}, false},
      {"maximised: asked for, over its normal place", entry(100, 60, 1200, 800, true),
       XRect{100, 60, 1200, 800}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    if (c.saved) write_places(*c.saved);
    auto l = launch();
    ASSERT_TRUE(l.window);
    EXPECT_EQ(settled_rect(l.window, c.expected), c.expected);
    EXPECT_EQ(gui_test::wm_state(l.window), c.maximized ? kMaximised : std::vector<std::string>{});
    // Saved again on the way out, whatever was there: the place it opened at.
    close(l);
    EXPECT_EQ(saved_places(), place_json(c.expected, c.maximized));
  }
}

}  // namespace
}  // namespace zefra
