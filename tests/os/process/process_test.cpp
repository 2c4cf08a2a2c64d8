#include "os/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/fs_util.h"
#include "support/bounded_child.h"
#include "support/scratch.h"

namespace zefra::os {
namespace {

using testing::TempDir;

constexpr auto kLimit = std::chrono::seconds(10);

// A child that keeps its output open fails the test instead of blocking it.
std::string read_all(UniqueFd fd) {
  auto text = testing::read_to_end_bounded(fd, kLimit, "the child");
  if (!text) ADD_FAILURE() << text.error();
  return text.value_or("");
}

// Runs `sh -c script` with standard output piped; returns what it printed and how it ended.
std::pair<std::string, ExitStatus> run_sh(const std::string& script, Command base = {}) {
  base.program = "sh";
  base.args = {"-c", script, "sh"};
  base.stdout_mode = Stdio::Piped;
  auto child = spawn(base);
  EXPECT_TRUE(child.has_value()) << child.error();
  if (!child) return {};
  std::string out = read_all(child->take_stdout());
  auto status = testing::wait_bounded(*child, kLimit, "sh -c " + script);
  EXPECT_TRUE(status.has_value()) << status.error();
  return {out, status.value_or(ExitStatus{})};
}

TEST(ExitStatusText, RendersExitCodesSignalsAndCores) {
  struct Case {
    int raw;
    const char* text;
    bool success;
  } cases[] = {
      {0, "exit status: 0", true},
      {3 << 8, "exit status: 3", false},
      {255 << 8, "exit status: 255", false},
      {SIGKILL, "signal: 9 (SIGKILL)", false},
      {SIGTERM, "signal: 15 (SIGTERM)", false},
      {SIGSEGV | 0x80, "signal: 11 (SIGSEGV) (core dumped)", false},
      {SIGABRT | 0x80, "signal: 6 (SIGABRT) (core dumped)", false},
      {SIGRTMIN + 1, nullptr, false},
  };
  for (const auto& c : cases) {
    const ExitStatus st{c.raw};
    EXPECT_EQ(st.success(), c.success) << c.raw;
    if (c.text != nullptr) {
      EXPECT_EQ(st.to_string(), c.text);
    } else {
      // A signal without a name shows the number alone.
      EXPECT_EQ(st.to_string(), "signal: " + std::to_string(SIGRTMIN + 1));
    }
  }
}

TEST(Spawn, RealChildrenReportTheirEnd) {
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {
      {"exit 0", "exit status: 0"},
      {"exit 3", "exit status: 3"},
      {"kill -9 $$", "signal: 9 (SIGKILL)"},
      {"kill -TERM $$", "signal: 15 (SIGTERM)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_sh(c.script).second.to_string(), c.text) << c.script;
}

TEST(Spawn, StartFailuresAreErrorsNotExitCodes) {
  TempDir tmp;
  const auto not_exec = tmp / "not_exec";
  ASSERT_TRUE(write_file(not_exec, "#!/bin/sh\nexit 0\n"));
  std::filesystem::create_directory(tmp / "a_folder");
  struct Case {
    std::string program;
    std::optional<std::filesystem::path> cwd;
    const char* error;
  } cases[] = {
      {"/nonexistent/zefra-no-such-program", {}, "No such file or directory (os error 2)"},
      {"zefra-no-such-program-anywhere", {}, "No such file or directory (os error 2)"},
      {not_exec.string(), {}, "Permission denied (os error 13)"},
      {(tmp / "a_folder").string(), {}, "Permission denied (os error 13)"},
      {"sh", tmp / "missing-folder", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    Command cmd = make_command(c.program, {"-c", "exit 0"});
    cmd.cwd = c.cwd;
    auto child = spawn(cmd);
    ASSERT_FALSE(child.has_value()) << c.program;
    EXPECT_EQ(child.error(), c.error) << c.program;
  }
}

TEST(Spawn, PassesArgumentsFolderAndEnvironment) {
  TempDir tmp;
  Command with_args;
  with_args.program = "sh";
  with_args.args = {"-c", "printf '%s|' \"$@\"", "sh", "a b", "", "c\"d", "\xc3\xa9"};
  with_args.stdout_mode = Stdio::Piped;
  auto child = spawn(with_args);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->take_stdout()), "a b||c\"d|\xc3\xa9|");
  ASSERT_TRUE(testing::wait_bounded(*child, kLimit, "sh"));

  Command in_folder;
  in_folder.cwd = tmp.path();
  EXPECT_EQ(run_sh("pwd -P", in_folder).first,
            std::filesystem::canonical(tmp.path()).string() + "\n");

  Command with_env;
  with_env.env_set = {{"ZEFRA_TEST_NEW", "new value"}, {"HOME", "/replaced"}};
  EXPECT_EQ(
      run_sh("printf '%s;%s;%s' \"$ZEFRA_TEST_NEW\" \"$HOME\" \"${PATH:+inherited}\"", with_env)
          .first,
      "new value;/replaced;inherited");
}

TEST(Spawn, StreamsCanBeNullPipedOrInherited) {
  Command cmd;
  cmd.stdin_mode = Stdio::Null;
  cmd.stderr_mode = Stdio::Null;
  // linux-only: the child names its streams' targets through /proc (macOS: lsof).
  EXPECT_EQ(run_sh("readlink /proc/self/fd/0; readlink /proc/self/fd/2", cmd).first,
            "/dev/null\n/dev/null\n");
  Command inherit;
  // linux-only: as above, for this program's own error stream.
  const auto own_stderr = std::filesystem::read_symlink("/proc/self/fd/2");
  // linux-only: as above, for the inherited stream.
  EXPECT_EQ(run_sh("readlink /proc/self/fd/2", inherit).first, own_stderr.string() + "\n");
}

TEST(Spawn, ParentPipeEndsAreNotInheritedByOtherChildren) {
  // cat ends only when every copy of its input's write end is closed; a later child that
  // inherited our copy would keep it open.
  Command cat = make_command("cat", {});
  cat.stdin_mode = Stdio::Piped;
  cat.stdout_mode = Stdio::Piped;
  auto reader = spawn(cat);
  ASSERT_TRUE(reader) << reader.error();
  UniqueFd in = reader->take_stdin();
  UniqueFd out = reader->take_stdout();
  EXPECT_NE(::fcntl(in.get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(out.get(), F_GETFD) & FD_CLOEXEC, 0);

  Command sleeper = make_command("sleep", {"5"});
  sleeper.stdout_mode = Stdio::Null;
  auto other = spawn(sleeper);
  ASSERT_TRUE(other) << other.error();

  ASSERT_EQ(::write(in.get(), "hello", 5), 5);
  in.reset();
  EXPECT_EQ(read_all(std::move(out)), "hello");
  auto status = testing::wait_bounded(*reader, kLimit, "cat");
  ASSERT_TRUE(other->kill());
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success());
  ASSERT_TRUE(other->wait());
}

TEST(Spawn, ChildStartsWithDefaultSignalsWhateverTheParentSet) {
  // The shell ignores SIGPIPE and may block signals on its threads; children must not
  // inherit either, or a closed log pipe would no longer end them.
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  // linux-only: the child reports its signal mask from /proc/self/status.
  const std::string status = run_sh("grep -E '^Sig(Blk|Ign)' /proc/self/status").first;

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  // "SigBlk:\t<hex mask>\nSigIgn:\t<hex mask>\n", bit n-1 standing for signal n.
  ASSERT_EQ(status.size(), 2u * (8 + 16 + 1));
  const unsigned long long blocked = std::stoull(status.substr(8, 16), nullptr, 16);
  const unsigned long long ignored = std::stoull(status.substr(25 + 8, 16), nullptr, 16);
  EXPECT_EQ(blocked, 0u);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(Process, WaitsChecksAndKills) {
  auto child = spawn(make_command("sleep", {"5"}));
  ASSERT_TRUE(child) << child.error();
  EXPECT_GT(child->pid(), 0);
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  EXPECT_FALSE(child->observed_status());

  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->to_string(), "signal: 9 (SIGKILL)");
  // The end stays known: later checks answer from it without touching the pid again.
  auto again = child->try_wait();
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->has_value());
  EXPECT_EQ((*again)->raw, status->raw);
  EXPECT_EQ(child->wait()->raw, status->raw);
}

TEST(Process, NoSignalAfterTheEndWasObserved) {
  auto child = spawn(make_command("sh", {"-c", "exit 4"}));
  ASSERT_TRUE(child) << child.error();
  // Poll with try_wait until the end is seen; the pid is reaped then.
  std::optional<ExitStatus> seen;
  for (int i = 0; i < 500 && !seen; ++i) {
    auto r = child->try_wait();
    ASSERT_TRUE(r);
    seen = *r;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->to_string(), "exit status: 4");
  // A kill(2) on the reaped pid would fail with ESRCH (or hit a stranger): it must not happen.
  EXPECT_TRUE(child->kill());
}

TEST(Process, PidIsTheChildsOwn) {
  Command cmd = make_command("sh", {"-c", "echo $$"});
  cmd.stdout_mode = Stdio::Piped;
  auto child = spawn(cmd);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->take_stdout()), std::to_string(child->pid()) + "\n");
  ASSERT_TRUE(testing::wait_bounded(*child, kLimit, "sh"));
}

TEST(Process, WaitErrorsCarryTheSystemText) {
  Process stranger(::getpid() + 100000, UniqueFd(), UniqueFd(), UniqueFd());
  auto status = stranger.wait();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "No child processes (os error 10)");
  auto check = stranger.try_wait();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "No child processes (os error 10)");
}

}  // namespace
}  // namespace zefra::os
