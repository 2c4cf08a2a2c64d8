// The real shell (the test-hooks build) with a backend in its slot that runs a job of its
// own: the backend gets none of the shell's stray descriptors, and when the shell is killed
// with SIGKILL, the backend and its job end too. A job that left the backend's process group
// for a session of its own is ended when the shell exits.
// linux-only-file: the GTK window shell's tests; a child's open descriptors are listed from /proc.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/hooked_shell.h"
#include "support/liveness.h"
#include "support/log_lines.h"
#include "support/process_watch.h"
#include "helpers/display_test.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous limits: a loaded machine under a sanitizer starts the shell slowly.
constexpr auto kStartLimit = 60s;
constexpr auto kGoneLimit = 5s;

std::vector<int> open_fds(pid_t pid) {
  std::vector<int> fds;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    fds.push_back(std::stoi(e.path().filename().string()));
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

std::optional<pid_t> logged_pid(const fs::path& log, const std::string& prefix,
                                std::chrono::milliseconds limit) {
  std::optional<std::string> line;
  zefra::testing::eventually(
      [&] { return (line = zefra::testing::line_with_prefix(log, prefix)).has_value(); }, limit);
  if (!line) return std::nullopt;
  return static_cast<pid_t>(std::stol(*line));
}

class ShellChildren : public zefra::gui_test::DisplayTest {
 protected:
  pid_t shell = -1;

  void TearDown() override {
    if (shell > 0) {
      ::kill(shell, SIGKILL);
      ::waitpid(shell, nullptr, 0);
    }
  }

  /// Starts the hooked shell the way a desktop launcher would: it inherits everything this
  /// program holds without close-on-exec.
  void start_shell() {
    // os::spawn closes every inherited descriptor, so the shell is started here with
    // posix_spawn, the hooked shell's environment on top of this program's.
    zefra::testing::HookedShellOptions o;
    o.data_home = tmp / "data";
    o.hook_log = tmp / "hooks.log";
    o.slot_child = ZEFRA_FAKE_BACKEND;
    o.env = {{"FAKE_BACKEND_CHILD_PID", (tmp / "job.pid").string()},
             {"FAKE_BACKEND_OUTLIVE_PARENT", "1"},
             {"FAKE_BACKEND_MAX_LIFE_MS", "60000"}};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : zefra::testing::hooked_shell_env(o)) {
      env.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ZEFRA_TESTHOOKS_EXE;
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&shell, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  }
};

TEST_F(ShellChildren, BackendGetsNoStrayDescriptorAndEndsWithItsJobWhenTheShellIsKilled) {
  ASSERT_TRUE(zefra::testing::become_subreaper());
  const int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(stray, 3);
  start_shell();
  ::close(stray);

  const auto backend = logged_pid(tmp / "hooks.log", "slot-pid ", kStartLimit);
  ASSERT_TRUE(backend) << "the shell stored no backend in its slot";
  const auto job = zefra::testing::read_pid_file(tmp / "job.pid", kStartLimit);
  ASSERT_TRUE(job) << "the backend did not start its job";

  const auto shell_fds = open_fds(shell);
  ASSERT_TRUE(std::binary_search(shell_fds.begin(), shell_fds.end(), stray))
      << "the stray descriptor did not even reach the shell";
  EXPECT_EQ(open_fds(*backend), (std::vector<int>{0, 1, 2}))
      << "descriptor " << stray << " was the stray one";

  ASSERT_EQ(::kill(shell, SIGKILL), 0);
  ASSERT_EQ(::waitpid(shell, nullptr, 0), shell);
  shell = -1;

  EXPECT_TRUE(zefra::testing::all_gone_within({*backend, *job}, kGoneLimit))
      << "backend " << *backend << " or its job " << *job << " outlived the killed shell";
}

// The job is out of reach of the group signal that stops the backend; the shell adopts it as
// its subreaper and ends it on the way out.
class ShellExit : public zefra::gui_test::DisplayTest {};

TEST_F(ShellExit, EndsABackendJobThatLeftForASessionOfItsOwn) {
  // Should the shell not end it, the orphan comes here and is reaped when it ends.
  ASSERT_TRUE(zefra::testing::become_subreaper());
  zefra::testing::HookedShellOptions o;
  o.data_home = tmp / "data";
  o.hook_log = tmp / "hooks.log";
  o.slot_child = ZEFRA_FAKE_BACKEND;
  o.output_log = tmp / "shell.log";
  o.env = {{"FAKE_BACKEND_SESSION_CHILD_PID", (tmp / "job.pid").string()},
           {"FAKE_BACKEND_OUTLIVE_PARENT", "1"},
           {"FAKE_BACKEND_MAX_LIFE_MS", "60000"}};
  zefra::testing::HookedShell shell(o);
  ASSERT_TRUE(shell) << shell.error();

  const auto backend = logged_pid(tmp / "hooks.log", "slot-pid ", kStartLimit);
  ASSERT_TRUE(backend) << "the shell stored no backend in its slot";
  const auto job = zefra::testing::read_pid_file(tmp / "job.pid", kStartLimit);
  ASSERT_TRUE(job) << "the backend did not start its job";
  // Whatever the outcome, the job does not outlive the test.
  struct JobEnd {
    pid_t pid;
    ~JobEnd() {
      if (zefra::testing::process_running(pid)) ::kill(pid, SIGKILL);
      (void)zefra::testing::all_gone_within({pid}, kGoneLimit);
    }
  } job_end{*job};
  ASSERT_NE(::getsid(*job), ::getsid(*backend)) << "the job did not leave the session";

  // Quit the way a logout does.
  ASSERT_EQ(::kill(shell.pid(), SIGTERM), 0);
  auto ended = shell.wait(kStartLimit);
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_TRUE(ended->success()) << ended->to_string();

  EXPECT_TRUE(zefra::testing::all_gone_within({*backend, *job}, kGoneLimit))
      << "the job " << *job << " that left the backend's group outlived the shell";
}

}  // namespace
