// The one child runner: deadlines stop a child and its group, both streams are drained
// together, lines come in each stream's order, and every failure says what it was.

#include "os/process/child_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/fs_util.h"
#include "os/process/child_run_pump.h"
#include "os/process/lifeline.h"
#include "support/liveness.h"
#include "support/scratch.h"

namespace zefra::os {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

constexpr auto kLimit = 60s;  // for children that are meant to finish

Command sh(const std::string& script) {
  Command c = make_command("sh", {"-c", script});
  c.stdin_mode = Stdio::Null;
  c.stdout_mode = Stdio::Piped;
  c.stderr_mode = Stdio::Piped;
  return c;
}

/// True while `pid` runs; a zombie has ended and does not count.
bool running(pid_t pid) { return testing::process_running(pid); }

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(ChildRun, ExitStatusAndCappedCapture) {
  ChildRunOptions options;
  options.deadline = kLimit;
  options.out.capture_max = 4;
  options.err.capture_max = 100;
  auto r = run_child(sh("printf 0123456789; printf oops >&2; exit 3"), options);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status.to_string(), "exit status: 3");
  EXPECT_EQ(r->out, "0123");
  EXPECT_EQ(r->err, "oops");
}

TEST(ChildRun, DeadlinesStopTheChildAndItsGroup) {
  struct Case {
    const char* name;
    std::string script;  // `$1`: a folder for the pid files
    std::optional<std::chrono::milliseconds> deadline, inactivity;
    ChildRunFailure kind;
    std::string text, out;
  } cases[] = {
      {"overall deadline", "echo $$ > $1/leader; sleep 300 & echo $! > $1/helper; echo started; wait",
       3000ms, std::nullopt, ChildRunFailure::TimedOut,
       "the command did not finish within 3000 ms and was stopped", "started\n"},
      {"silence", "echo $$ > $1/leader; sleep 300 & echo $! > $1/helper; echo started; wait",
       kLimit, 2000ms, ChildRunFailure::Silent,
       "the command wrote nothing for 2000 ms and was stopped", "started\n"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    Command command = sh(c.script);
    command.args.insert(command.args.end(), {"sh", tmp.path().string()});
    ChildRunOptions options;
    options.deadline = c.deadline;
    options.inactivity = c.inactivity;
    options.out.capture_max = 1000;
    auto r = run_child(command, options);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(r.error().text, c.text) << c.name;
    EXPECT_EQ(r.error().out, c.out) << c.name;
    const pid_t leader = read_pid(tmp / "leader"), helper = read_pid(tmp / "helper");
    ASSERT_GT(leader, 0) << c.name;
    ASSERT_GT(helper, 0) << c.name;
    EXPECT_FALSE(running(leader)) << c.name << ": the child was not stopped and reaped";
    EXPECT_TRUE(ends_within(helper, 5s)) << c.name << ": what the child started survived";
  }
}

TEST(ChildRun, OutputKeepsASilenceDeadlineAway) {
  ChildRunOptions options;
  options.deadline = kLimit;
  options.inactivity = 10s;
  auto r = run_child(sh("for i in 1 2 3 4 5; do echo $i; sleep 0.05; done"), options);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->status.success());
}

TEST(ChildRun, BothStreamsAreDrainedTogetherAndLinesComeInOrder) {
  // Each stream far more than a pipe holds, written at the same time: reading one stream to
  // its end before the other would deadlock.
  std::vector<std::string> out, err;
  ChildRunOptions options;
  options.deadline = kLimit;
  options.out.on_line = [&](const LinePiece& p) { out.emplace_back(p.text); };
  options.err.on_line = [&](const LinePiece& p) { err.emplace_back(p.text); };
  options.err.capture_max = 10;
  auto r = run_child(sh("seq 1 100000 & seq 100001 200000 >&2; wait"), options);
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(out.size(), 100000u);
  ASSERT_EQ(err.size(), 100000u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], std::to_string(i + 1));
    ASSERT_EQ(err[i], std::to_string(i + 100001));
  }
  EXPECT_EQ(r->err, "100001\n100");
}

TEST(ChildRun, StartFailuresSayTheCommandDidNotStart) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "plain", "echo hi\n"));
  struct Case {
    std::string program, text;
  } cases[] = {
      {"zefra-no-such-program", "Failed to start command: No such file or directory (os error 2)"},
      {(tmp / "missing").string(), "Failed to start command: No such file or directory (os error 2)"},
      {(tmp / "plain").string(), "Failed to start command: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    ChildRunOptions options;
    options.deadline = kLimit;
    auto r = run_child(make_command(c.program, {}), options);
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error().kind, ChildRunFailure::NotStarted);
    EXPECT_EQ(r.error().text, c.text);
  }
}

TEST(WaitChild, ReapsOrStopsWithinTheDeadline) {
  auto quick = spawn(make_command("sh", {"-c", "exit 4"}));
  ASSERT_TRUE(quick) << quick.error();
  auto status = wait_child(*quick, kLimit);
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(status->to_string(), "exit status: 4");

  auto hung = spawn(make_command("sleep", {"300"}));
  ASSERT_TRUE(hung) << hung.error();
  auto stopped = wait_child(*hung, 200ms);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, ChildRunFailure::TimedOut);
  ASSERT_TRUE(hung->observed_status());
  EXPECT_EQ(hung->observed_status()->to_string(), "signal: 9 (SIGKILL)");
}

TEST(Spawn, TheLifelineRegistrationCanBeLeftOut) {
  for (const bool lifeline : {true, false}) {
    Command c = make_command("sleep", {"300"});
    c.lifeline = lifeline;
    auto child = spawn(c);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(watched_child_groups(), lifeline ? 1u : 0u) << lifeline;
    ASSERT_TRUE(child->kill());
    ASSERT_TRUE(wait_child(*child, kLimit)) << lifeline;
    EXPECT_EQ(watched_child_groups(), 0u) << lifeline;
  }
}

std::pair<UniqueFd, UniqueFd> make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(OutputPump, ReadsOnItsThreadAndStopsWithoutWaitingForTheWriter) {
  auto [read_end, write_end] = make_pipe();
  std::mutex mutex;
  std::vector<std::string> lines;
  std::thread::id reader;
  auto pump = OutputPump::start(std::move(read_end), {}, [&](const LinePiece& p) {
    std::lock_guard lock(mutex);
    lines.emplace_back(p.text);
    reader = std::this_thread::get_id();
  });
  ASSERT_TRUE(pump) << pump.error();
  ASSERT_EQ(::write(write_end.get(), "a\nb\n", 4), 4);
  // The writer keeps the stream open: the stop still ends the pump, after reading what the
  // stream held.
  pump->reset();
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(reader, std::this_thread::get_id());
}

TEST(OutputPump, AChildsHandleOwnsItsPump) {
  std::mutex mutex;
  std::vector<std::string> lines;
  Command c = sh("echo one >&2; echo two >&2");
  auto spawned = spawn(c);
  ASSERT_TRUE(spawned) << spawned.error();
  std::optional<Process> child(std::move(*spawned));
  auto pump = OutputPump::start(child->take_stderr(), {}, [&](const LinePiece& p) {
    std::lock_guard lock(mutex);
    lines.emplace_back(p.text);
  });
  ASSERT_TRUE(pump) << pump.error();
  child->keep_output_pump(std::move(*pump));
  ASSERT_TRUE(wait_child(*child, kLimit));
  child.reset();  // the pump is joined here, after the child's last line
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace zefra::os
