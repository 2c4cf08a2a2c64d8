// The shipped binary's first launch on a slow network: the stand-in server trickles the
// downloads out, and pictures of the window show the bar standing at several places inside
// the uv download's share (12 % to 24 %), where it used to jump from one end to the other.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "gui/helpers/display_test.h"
#include "gui/helpers/x_display.h"
#include "gui/helpers/x_focus.h"
#include "gui/helpers/x_shot.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/proc_scan.h"
#include "support/scratch.h"
#include "support/shell_fixture.h"
#include "support/stand_ins.h"
#include "support/wait.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fake uv archive is about 1.1 KB: at this rate its download takes over fifteen
// seconds, long enough for many of curl's once-a-second meter updates and for pictures that
// take seconds each in a sanitizer build. Only the uv archive is slow: the bar is watched
// within its share alone, and the other downloads would only make the test longer.
constexpr std::size_t kBytesPerSecond = 64;
constexpr const char* kSlowSuffix = ".tar.gz";

constexpr std::array<int, 3> kAccent{232, 125, 46};
constexpr std::array<int, 3> kWell{8, 8, 9};

/// The progress bar as drawn: the longest run of the accent colour on one row that the
/// track's dark well continues (text and the icon have no well after them), in pixels.
struct Bar {
  int fill = 0, track = 0;
  double share() const { return static_cast<double>(fill) / track; }
  bool operator==(const Bar&) const = default;
};

std::optional<Bar> find_bar(const gui_test::Image& pic) {
  std::optional<Bar> best;
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width;) {
      if (!(pic.at(x, y) == kAccent)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < pic.width && pic.at(end, y) == kAccent) ++end;
      int well = end;
      while (well < pic.width && pic.at(well, y) == kWell) ++well;
      if (well - end > 8 && (!best || end - x > best->fill)) best = Bar{end - x, well - x};
      x = end;
    }
  }
  return best;
}

class DownloadProgress : public gui_test::DisplayTest {};

TEST_F(DownloadProgress, TheBarMovesWithinTheUvDownloadOnASlowNetwork) {
  StandIns stand_ins(tmp.path(), kBytesPerSecond, kSlowSuffix);

  ShellOptions o;
  o.env = stand_ins.env();
  o.stdout_mode = os::Stdio::Null;
  ShellProcess shell(o);  // ended with its backend at the end
  ASSERT_TRUE(shell) << shell.error();

  const auto window = gui_test::toplevel_within(shell.pid(), 30s, "Vantle Studio");
  ASSERT_TRUE(window) << "the shell's window never appeared";

  // Watch the bar until the uv download is over (the bar past 24 %). The bar moves along
  // the share if two pictures at least a second apart show it at different places inside
  // it: a bar that jumps from 12 % to 24 % is inside only during its 0.2 s animation.
  constexpr double kUvFrom = 0.12, kUvTo = 0.24, kSlack = 0.004;
  std::optional<std::pair<Clock::time_point, int>> first_inside;  // when, and the fill
  bool moved = false, saved = false, bar_seen = false;
  std::string seen;  // every reading, for the failure message
  const fs::path artifact = fs::path(ZEFRA_ARTIFACT_DIR) / "e2e-download-progress.png";
  const auto deadline = Clock::now() + 150s;
  while (Clock::now() < deadline) {
    auto pic = gui_test::grab_window(*window);
    const auto taken = Clock::now();
    const auto bar = pic ? find_bar(*pic) : std::nullopt;
    const bool bar_gone = pic && !bar && bar_seen;
    bar_seen = bar_seen || bar.has_value();
    seen += bar ? std::to_string(bar->fill) + "/" + std::to_string(bar->track) + " " : "- ";
    if (bar && bar->share() > kUvFrom + kSlack && bar->share() < kUvTo - kSlack) {
      if (!first_inside) {
        first_inside = {taken, bar->fill};
      } else if (!moved && taken - first_inside->first >= 1s && bar->fill != first_inside->second) {
        moved = true;
        // The picture kept shows the bar inside the share with the sub-line under it.
        fs::create_directories(artifact.parent_path());
        saved = gui_test::write_png(*pic, artifact).has_value();
      }
    }
    // Done watching once the bar has moved, or when the uv share is over: the bar past it, or
    // no bar any more after one was seen (the launcher gave way to the studio).
    if (moved || bar_gone || (bar && bar->share() > kUvTo + kSlack)) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(moved) << "the bar did not move along the uv share (12 % to 24 %); fill/track "
                        "seen: "
                     << seen;
  EXPECT_TRUE(saved) << "no picture of the moving bar was written to " << artifact;

  // The run goes on to the studio; a quit signal then ends the shell and its backend. What is
  // left of the uv download need not trickle: the bar has been watched.
  stand_ins.server().end_slow_network();
  std::optional<BackendProcess> backend;
  eventually([&] { return (backend = backend_of(shell.pid())).has_value(); }, 120s, 200ms);
  ASSERT_TRUE(backend) << "the first launch never started the backend";
  ASSERT_EQ(::kill(shell.pid(), SIGTERM), 0);
  const auto status = shell.wait(20s);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success()) << status->to_string();
}

}  // namespace
}  // namespace zefra::testing
