// The shipped binary's first launch on a slow network: the stand-in server trickles the
// downloads out, and pictures of the window show the bar standing at several places inside
// the uv download's share (12 % to 24 %), where it used to jump from one end to the other.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/scratch.h"
#include "support/stand_ins.h"
#include "x_capture.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fake uv archive is about 1.5 KB: at this rate its download takes several seconds,
// long enough for several of curl's once-a-second meter updates.
constexpr std::size_t kBytesPerSecond = 256;

constexpr gui_test::Picture::Rgb kAccent{232, 125, 46};
constexpr gui_test::Picture::Rgb kWell{8, 8, 9};

/// The fill of the progress bar as a share of its track: the longest run of the accent colour
/// on one row, followed by the track's dark well. Nothing when no such row is seen.
std::optional<double> bar_fill(const gui_test::Picture& pic) {
  std::optional<double> best;
  int best_run = 0;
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
      const int run = end - x;
      // A row of the bar: the well goes on to the track's end (text or the icon do not).
      if (run > best_run && well - end > 8) {
        best_run = run;
        best = static_cast<double>(run) / (well - x);
      }
      x = end;
    }
  }
  return best;
}

std::optional<pid_t> parent_of(const fs::path& proc_entry) {
  std::ifstream stat(proc_entry / "stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string state;
  pid_t ppid = 0;
  rest >> state >> ppid;
  if (state == "Z") return std::nullopt;
  return ppid;
}

/// A running child of `parent` whose command line holds `needle`.
std::optional<pid_t> child_running(pid_t parent, std::string_view needle) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(entry.path()) != parent) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), {});
    if (text.find(needle) != std::string::npos) return std::stoi(name);
  }
  return std::nullopt;
}

std::optional<unsigned long> shell_window(pid_t pid, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    platform::Command cmd =
        platform::make_command("timeout", {"10", "xdotool", "search", "--onlyvisible", "--pid",
                                           std::to_string(pid), "--name", "Vantle Studio"});
    cmd.stdout_mode = platform::Stdio::Piped;
    cmd.stderr_mode = platform::Stdio::Null;
    if (auto p = platform::spawn(cmd)) {
      platform::UniqueFd out = p->take_stdout();
      const std::string text = platform::read_to_end(out);
      (void)p->wait();
      if (!text.empty()) return std::stoul(text);
    }
    std::this_thread::sleep_for(200ms);
  }
  return std::nullopt;
}

TEST(DownloadProgress, TheBarMovesWithinTheUvDownloadOnASlowNetwork) {
  if (::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  TempDir tmp;
  StandIns stand_ins(tmp.path(), kBytesPerSecond);

  platform::Command cmd;
  cmd.program = ZEFRA_SHELL_EXE;
  cmd.env_set = stand_ins.env();
  cmd.env_set.emplace_back("LSAN_OPTIONS",
                           "print_suppressions=0:suppressions=" + std::string(ZEFRA_SOURCE_DIR) +
                               "/tests/gui/lsan_suppressions.txt");
  cmd.stdout_mode = platform::Stdio::Null;
  auto shell = platform::spawn(cmd);
  ASSERT_TRUE(shell) << shell.error();
  struct Stop {
    platform::Process& p;
    ~Stop() {
      if (p.observed_status()) return;
      if (auto backend = child_running(p.pid(), "backend.server:app")) ::kill(*backend, SIGKILL);
      (void)p.kill();
      (void)p.wait();
    }
  } stop{*shell};

  const auto window = shell_window(shell->pid(), 30s);
  ASSERT_TRUE(window) << "the shell's window never appeared";

  // Watch the bar until the uv download is over (the bar past 24 %). A position counts once
  // two pictures in a row show it: the bar's own 0.2 s animation never stands still.
  constexpr double kUvFrom = 0.12, kUvTo = 0.24, kSlack = 0.004;
  std::set<int> resting;  // in tenths of a percent
  std::optional<double> previous;
  bool saved = false;
  const fs::path artifact = fs::path(ZEFRA_ARTIFACT_DIR) / "e2e-download-progress.png";
  const auto deadline = Clock::now() + 120s;
  while (Clock::now() < deadline) {
    auto pic = gui_test::capture_window(*window);
    const auto fill = pic ? bar_fill(*pic) : std::nullopt;
    if (fill && previous && std::abs(*fill - *previous) < 0.001 && *fill > kUvFrom + kSlack &&
        *fill < kUvTo - kSlack) {
      const bool is_new = resting.insert(static_cast<int>(*fill * 1000 + 0.5)).second;
      // The picture kept shows the bar inside the share with the sub-line under it.
      if (is_new && resting.size() == 2) {
        fs::create_directories(artifact.parent_path());
        saved = gui_test::save_png(*pic, artifact);
      }
    }
    if (fill && *fill > kUvTo + kSlack) break;
    previous = fill;
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_GE(resting.size(), 2u) << "the bar did not stand between 12 % and 24 % at two places";
  EXPECT_TRUE(saved) << "no picture of the moving bar was written to " << artifact;

  // The run goes on to the studio; a quit signal then ends the shell and its backend.
  const auto until = Clock::now() + 120s;
  std::optional<pid_t> backend;
  while (!backend && Clock::now() < until) {
    backend = child_running(shell->pid(), "backend.server:app");
    if (!backend) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(backend) << "the first launch never started the backend";
  ASSERT_EQ(::kill(shell->pid(), SIGTERM), 0);
  const auto exit_deadline = Clock::now() + 20s;
  while (Clock::now() < exit_deadline) {
    auto st = shell->try_wait();
    if (!st || st->has_value()) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(shell->observed_status()) << "the shell ignored SIGTERM";
}

}  // namespace
}  // namespace zefra::testing
