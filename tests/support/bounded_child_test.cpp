// The deadline on a test's children: a hung child and whatever it started are killed and the
// failure names it; and the suite's leftover check finds survivors of its own run only.

#include "support/bounded_child.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/liveness.h"
#include "support/scratch.h"
#include "support/wait.h"

namespace zefra::testing {
namespace {

using namespace std::chrono_literals;

// A zombie (an orphan may wait for a reaper that never comes) has ended and does not count.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  return eventually([pid] { return !process_running(pid); }, limit, 10ms);
}

pid_t read_pid(const std::filesystem::path& file) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

TEST(RunBounded, CapturesBothStreamsAndTheExit) {
  auto r = run_bounded("sh", {"-c", "printf out; printf err >&2; exit 3"}, 30s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->status.to_string(), "exit status: 3");
}

TEST(RunBounded, HungChildAndWhatItStartedAreKilledAndNamed) {
  TempDir tmp;
  const auto pid_file = tmp / "background.pid";
  // The background sleep keeps the output open too: only the kill of the group ends it.
  auto r = run_bounded(
      "sh", {"-c", "sleep 300 & echo $! > " + pid_file.string() + "; echo started; wait"}, 500ms);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("sh -c sleep 300 &"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("did not end within 500 ms; killed"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("started"), std::string::npos) << "its output is shown: " << r.error();
  const pid_t background = read_pid(pid_file);
  ASSERT_GT(background, 0);
  EXPECT_TRUE(ends_within(background, 5s)) << "the child's own child survived";
}

TEST(WaitBounded, ChildThatDoesNotEndIsKilledAndReaped) {
  auto child = spawn_in_group(os::make_command("sleep", {"300"}));
  ASSERT_TRUE(child) << child.error();
  auto status = wait_bounded(*child, 200ms, "the sleeper");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "the sleeper did not end within 200 ms; killed");
  ASSERT_TRUE(child->observed_status());
  EXPECT_EQ(child->observed_status()->to_string(), "signal: 9 (SIGKILL)");
}

TEST(OwnedChild, DestructionKillsTheGroup) {
  TempDir tmp;
  const auto pid_file = tmp / "background.pid";
  pid_t leader = 0;
  {
    OwnedChild child(os::make_command(
                         "sh", {"-c", "sleep 300 & echo $! > " + pid_file.string() + "; wait"}),
                     "the shell script");
    ASSERT_TRUE(child) << child.error();
    leader = child.pid();
    ASSERT_GT(read_pid(pid_file), 0);
  }
  EXPECT_FALSE(process_running(leader));
  EXPECT_TRUE(ends_within(read_pid(pid_file), 5s));
}

TEST(LeftoverCheck, FindsAndKillsSurvivorsOfItsOwnRunOnly) {
  const std::string ours = "leftover-test-" + std::to_string(::getpid());
  auto with_marker = [](const std::string& marker) {
    os::Command c = os::make_command("sleep", {"300"});
    c.env_set = {{"ZEFRA_TEST_RUN", marker}};
    return c;
  };
  OwnedChild survivor(with_marker(ours), "a survivor of the run");
  OwnedChild stranger(with_marker(ours + "-other"), "a process of another run");
  ASSERT_TRUE(survivor && stranger);

  os::Command check = os::make_command(
      ZEFRA_TEST_PYTHON, {std::string(ZEFRA_SOURCE_DIR) + "/tests/support/leftover_check.py"});
  check.env_set = {{"ZEFRA_TEST_RUN", ours}, {"ZEFRA_LEFTOVER_GRACE_SECONDS", "0.5"}};
  check.stdout_mode = os::Stdio::Piped;
  auto r = run_bounded(check, 60s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status.to_string(), "exit status: 1") << r->out;
  EXPECT_NE(r->out.find("pid " + std::to_string(survivor.pid())), std::string::npos) << r->out;
  EXPECT_EQ(r->out.find("pid " + std::to_string(stranger.pid())), std::string::npos) << r->out;
  auto killed = survivor.wait(5s);
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_EQ(killed->to_string(), "signal: 9 (SIGKILL)");
  auto other = stranger.process().try_wait();
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value()) << "the check killed a process of another run";

  // Once nothing of the run is left, the check passes.
  auto again = run_bounded(check, 60s);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status.to_string(), "exit status: 0") << again->out;
}

}  // namespace
}  // namespace zefra::testing
