// One shell per data folder, with the shipped binary under a display: a second launch brings
// the running window to the front (observed as the X input focus and the stacking order,
// which GDK sets itself when no window manager runs) and exits, and only one backend runs.
// The backend is the fake backend standing in for the private interpreter of a data folder
// that is already provisioned, so nothing is downloaded.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "common/fs_util.h"
#include "helpers/display_test.h"
#include "helpers/x_display.h"
#include "helpers/x_focus.h"
#include "os/process/process.h"
#include "support/proc_scan.h"
#include "support/scratch.h"
#include "support/shell_fixture.h"
#include "support/wait.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;

/// Live backends (any parent) started for the data folder `data`.
std::vector<pid_t> backends_for(const fs::path& data) {
  std::vector<pid_t> out;
  for (const auto& p : testing::running_processes()) {
    if (p.argv.size() < 4 || p.argv[3] != "backend.server:app") continue;
    for (const auto& var : testing::environment_of(p.pid)) {
      if (var == "ZEFRA_DATA_DIR=" + data.string()) out.push_back(p.pid);
    }
  }
  return out;
}

/// The shipped shell, with what it prints kept in a file of its own.
class Shell : public testing::ShellProcess {
 public:
  explicit Shell(const testing::ShellOptions& o) : ShellProcess(o), log_(*o.output_log) {}
  /// What the shell printed so far (standard output and error).
  std::string err() const { return read_file(log_).value_or(""); }

 private:
  fs::path log_;
};

class SecondInstance : public gui_test::DisplayTest {
 protected:
  fs::path data;

  void SetUp() override {
    DisplayTest::SetUp();
    if (gui_test::stopped()) return;
    data = tmp / "xdg" / "studio.vantle.desktop";
    // A data folder provisioned earlier: the backend starts without anything downloaded.
    fs::create_directories(data / ".venv" / "bin");
    fs::create_symlink(ZEFRA_FAKE_BACKEND, data / ".venv" / "bin" / "python");
    ASSERT_TRUE(write_file(data / ".runtime_ready_v1", "ok"));
    auto reqs = read_file(fs::path(ZEFRA_SOURCE_DIR) / "studio-demo" / "requirements.txt");
    ASSERT_TRUE(reqs);
    ASSERT_TRUE(write_file(data / ".installed_reqs.txt", *reqs));
    fs::create_directories(data / "runtime" / "ffmpeg");
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
      ASSERT_TRUE(write_file(data / "runtime" / "ffmpeg" / tool, "#!/bin/sh\nexit 0\n"));
      fs::permissions(data / "runtime" / "ffmpeg" / tool, fs::perms(0755));
    }
    fs::create_directories(tmp / "home");
  }

  /// A launch on the fixture's data folder; each has a log of its own.
  testing::ShellOptions next_launch() {
    testing::ShellOptions o;
    o.env = {{"XDG_DATA_HOME", (tmp / "xdg").string()},
             {"HOME", (tmp / "home").string()},
             {"FAKE_BACKEND_LISTEN_AFTER_MS", "0"}};
    o.output_log = tmp / ("shell-" + std::to_string(++launches_) + ".log");
    return o;
  }

 private:
  int launches_ = 0;
};

TEST_F(SecondInstance, RaisesTheRunningWindowAndExitsWithoutASecondBackend) {
  Shell first(next_launch());
  ASSERT_GT(first.pid(), 0);
  const auto window = gui_test::toplevel_within(first.pid(), 60s);
  ASSERT_TRUE(window) << "the first shell's window never appeared";
  ASSERT_TRUE(eventually([&] { return backends_for(data).size() == 1; }, 60s))
      << "the first shell's backend never started";

  // Something else now has the focus and covers the shell's window.
  gui_test::FocusThief thief;
  ASSERT_TRUE(thief.ok());
  ASSERT_TRUE(eventually([&] { return gui_test::has_focus(thief.window()); }, 10s));
  ASSERT_FALSE(gui_test::has_focus(*window));
  ASSERT_TRUE(gui_test::stacked_above(thief.window(), *window));

  Shell second(next_launch());
  ASSERT_GT(second.pid(), 0);
  const auto exited = second.exit_within(30s);
  ASSERT_TRUE(exited.has_value()) << "the second launch did not exit";
  EXPECT_TRUE(exited->success()) << exited->to_string() << "\n" << second.err();

  EXPECT_TRUE(eventually([&] { return gui_test::has_focus(*window); }, 10s))
      << "the running window did not get the focus";
  EXPECT_TRUE(gui_test::stacked_above(*window, thief.window()))
      << "the running window was not raised";
  EXPECT_EQ(backends_for(data).size(), 1u);
  EXPECT_FALSE(first.exit_within(0s).has_value()) << "the first shell ended";
}

TEST_F(SecondInstance, LockHeldWithoutAnAnswerEndsTheLaunchWithAMessage) {
  // The lock is held, but nothing answers on the socket (the holder is not a shell).
  const int lock = ::open((data / ".instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  Shell launch(next_launch());
  ASSERT_GT(launch.pid(), 0);
  const auto exited = launch.exit_within(30s);
  ::close(lock);
  ASSERT_TRUE(exited.has_value()) << "the launch did not exit";
  EXPECT_EQ(exited->code(), 1) << exited->to_string();
  EXPECT_NE(launch.err().find("Vantle Studio is already running for " + data.string()),
            std::string::npos)
      << launch.err();
  EXPECT_TRUE(backends_for(data).empty());
}

TEST_F(SecondInstance, AStuckInstanceHoldsTheLockOnlyUntilItIsKilled) {
  Shell first(next_launch());
  ASSERT_GT(first.pid(), 0);
  ASSERT_TRUE(eventually([&] { return backends_for(data).size() == 1; }, 60s));
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);

  {
    Shell second(next_launch());
    const auto exited = second.exit_within(30s);
    ASSERT_TRUE(exited.has_value()) << "the launch did not exit";
    EXPECT_EQ(exited->code(), 1) << exited->to_string();
    EXPECT_NE(second.err().find("did not answer"), std::string::npos) << second.err();
  }

  // Killed, the stuck instance takes its lock with it; its backend ends with it.
  ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
  ASSERT_TRUE(first.exit_within(10s).has_value());
  ASSERT_TRUE(eventually([&] { return backends_for(data).empty(); }, 10s));
  Shell third(next_launch());
  EXPECT_TRUE(gui_test::toplevel_within(third.pid(), 60s));
  EXPECT_TRUE(eventually([&] { return backends_for(data).size() == 1; }, 60s));
}

// A cleanup tool removed the running instance's lock and socket: the next launch can no longer
// see that instance and runs as one itself, but the record of the first one's backend names a
// shell that still runs, so that backend is left alone.
TEST_F(SecondInstance, ALaunchAfterTheLockFilesWereRemovedLeavesTheRunningBackendAlone) {
  Shell first(next_launch());
  ASSERT_GT(first.pid(), 0);
  std::vector<pid_t> backends;
  ASSERT_TRUE(eventually([&] { return (backends = backends_for(data)).size() == 1; }, 60s))
      << "the first shell's backend never started";
  const pid_t first_backend = backends[0];
  fs::remove(data / ".instance.lock");
  fs::remove(data / ".instance.sock");

  Shell second(next_launch());
  ASSERT_GT(second.pid(), 0);
  EXPECT_TRUE(eventually([&] { return backends_for(data).size() == 2; }, 60s))
      << "the second launch did not start its own backend";
  const auto now = backends_for(data);
  EXPECT_NE(std::find(now.begin(), now.end(), first_backend), now.end())
      << "the running instance's backend was stopped";
  EXPECT_FALSE(first.exit_within(0s).has_value()) << "the first shell ended";
}

}  // namespace
}  // namespace zefra
