// Children in process groups of their own: stopping one stops what it started, nothing is
// left unreaped, no stray descriptor reaches a child, a child reading its input never stops
// on the shell's terminal, and a shell that dies by SIGKILL takes its children with it
// through the lifeline.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "os/process/lifeline.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/process_watch.h"
#include "support/scratch.h"

namespace zefra::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: these only fail when something is really left running.
constexpr auto kGoneLimit = 5s;

Process start_backend_with_child(const fs::path& child_pid_file,
                                 std::vector<std::pair<std::string, std::string>> more = {}) {
  Command c;
  c.program = ZEFRA_FAKE_BACKEND;
  c.env_set = {{"FAKE_BACKEND_CHILD_PID", child_pid_file.string()},
               {"FAKE_BACKEND_OUTLIVE_PARENT", "1"},
               {"FAKE_BACKEND_MAX_LIFE_MS", "60000"}};
  c.env_set.insert(c.env_set.end(), more.begin(), more.end());
  c.stdin_mode = Stdio::Null;
  auto p = spawn(c);
  if (!p) throw std::runtime_error(p.error());
  return std::move(*p);
}

// Killing a child, or the child ending by itself when its leftovers are to go, ends its whole
// group: a job the backend started does not survive it. Either way the child is reaped.
TEST(ProcessGroup, TheEndOfAChildEndsWhatItStartedAndLeavesNoZombie) {
  ASSERT_TRUE(testing::become_subreaper());
  struct Case {
    const char* name;
    bool kill;
  };
  for (const Case c : {Case{"killed", true}, Case{"ended by itself", false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    Process p = start_backend_with_child(tmp / "child",
                                         c.kill ? std::vector<std::pair<std::string, std::string>>{}
                                                : std::vector<std::pair<std::string, std::string>>{
                                                      {"FAKE_BACKEND_EXIT_AFTER_MS", "300"}});
    const pid_t pid = p.pid();
    EXPECT_EQ(::getpgid(pid), pid) << "the child does not lead a group of its own";
    const auto child = testing::read_pid_file(tmp / "child", kGoneLimit);
    ASSERT_TRUE(child);
    EXPECT_EQ(::getpgid(*child), pid);
    EXPECT_EQ(watched_child_groups(), 1u);

    if (c.kill) {
      ASSERT_TRUE(p.kill());
    }
    auto status = p.wait(Leftovers::Kill);
    ASSERT_TRUE(status) << status.error();

    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "not reaped";
    EXPECT_TRUE(testing::all_gone_within({*child}, kGoneLimit))
        << "the child's own child (pid " << *child << ") outlived it";
    EXPECT_EQ(watched_child_groups(), 0u);
  }
}

// Dropping a handle of a running child stops and reaps it.
TEST(ProcessGroup, DroppingTheHandleStopsAndReapsTheChild) {
  testing::TempDir tmp;
  pid_t pid = 0;
  {
    Process p = start_backend_with_child(tmp / "child");
    pid = p.pid();
    Process moved = std::move(p);  // a moved-from handle owns nothing
  }
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_TRUE(testing::process_gone(pid));
}

// A descriptor this program holds without close-on-exec (as one inherited from whoever
// started the shell would be) never reaches a child.
TEST(ProcessGroup, ChildrenGetOnlyTheirStandardStreams) {
  const int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(stray, 3);
  Command c = make_command(ZEFRA_FAKE_BACKEND, {});
  c.env_set = {{"FAKE_BACKEND_STDOUT", "settled\\n"}};
  c.stdout_mode = Stdio::Piped;
  c.stderr_mode = Stdio::Piped;
  auto p = spawn(c);
  ASSERT_TRUE(p) << p.error();
  // Once it has written this it has read its settings file and opens nothing more.
  UniqueFd out = p->take_stdout();
  char first = 0;
  ASSERT_EQ(::read(out.get(), &first, 1), 1);

  std::vector<int> fds;
  // linux-only: a child's open descriptors are listed from /proc (macOS: proc_pidinfo).
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(p->pid()) + "/fd")) {
    fds.push_back(std::stoi(e.path().filename().string()));
  }
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<int>{0, 1, 2})) << "descriptor " << stray << " was the stray one";
  ::close(stray);
}

// The shell (here a stand-in that starts the lifeline as main does) dies by SIGKILL while its
// backend runs a job of its own: the watchdog stops both.
// Runs stdin_host with a pseudo-terminal as its controlling terminal (the shell started from
// a terminal), reading what the host prints there until it ends; the driver kills the host
// if it outlives its own deadline.
constexpr const char* kPtyDriver = R"(
import os, pty, select, signal, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1]])
out = b""
end = time.monotonic() + 40
while time.monotonic() < end:
    if select.select([fd], [], [], 0.2)[0]:
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        out += data
else:
    os.killpg(pid, signal.SIGKILL)
    out += b"host: no end within the deadline\n"
os.waitpid(pid, 0)
sys.stdout.write(out.decode("utf-8", "replace").replace("\r", ""))
)";

TEST(ProcessGroup, AChildReadingItsInputUnderATerminalGetsEndOfInput) {
  // The child sits in a background group of the terminal: had it inherited the terminal as
  // its input, its read would stop it (SIGTTIN) until the host's runner killed it.
  auto ran = testing::run_bounded(ZEFRA_TEST_PYTHON, {"-c", kPtyDriver, ZEFRA_STDIN_HOST},
                                  std::chrono::seconds(60));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, "child: eof\n") << ran->err;
  EXPECT_TRUE(ran->status.success()) << ran->status.to_string();
}

TEST(Lifeline, ABackendAndItsChildEndWhenTheShellIsKilled) {
  ASSERT_TRUE(testing::become_subreaper());
  testing::TempDir tmp;
  Command host = make_command(ZEFRA_LIFELINE_HOST, {ZEFRA_FAKE_BACKEND, (tmp / "child").string()});
  host.stdin_mode = Stdio::Null;
  host.stdout_mode = Stdio::Piped;
  auto shell = spawn(host);
  ASSERT_TRUE(shell) << shell.error();
  UniqueFd out = shell->take_stdout();
  // The first line is the backend's pid; the rest of the stream stays open while it runs.
  std::string line;
  char ch = 0;
  while (::read(out.get(), &ch, 1) == 1 && ch != '\n') line += ch;
  ASSERT_FALSE(line.empty()) << "the stand-in shell reported no backend";
  const pid_t backend = std::stoi(line);
  const auto child = testing::read_pid_file(tmp / "child", kGoneLimit);
  ASSERT_TRUE(child) << "the backend did not report its child";
  ASSERT_FALSE(testing::process_gone(backend));

  ASSERT_TRUE(shell->kill());
  ASSERT_TRUE(shell->wait());

  EXPECT_TRUE(testing::all_gone_within({backend, *child}, kGoneLimit))
      << "backend " << backend << " or its child " << *child << " outlived the killed shell";
}

// The exit path stops every child still running, e.g. a provisioning command.
TEST(Lifeline, StopAllChildrenStopsEveryRunningGroup) {
  ASSERT_TRUE(testing::become_subreaper());
  testing::TempDir tmp;
  Process a = start_backend_with_child(tmp / "a");
  Process b = start_backend_with_child(tmp / "b");
  const auto a_child = testing::read_pid_file(tmp / "a", kGoneLimit);
  const auto b_child = testing::read_pid_file(tmp / "b", kGoneLimit);
  ASSERT_TRUE(a_child && b_child);

  stop_all_children();

  for (Process* p : {&a, &b}) {
    auto status = p->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal(), SIGKILL);
  }
  EXPECT_TRUE(testing::all_gone_within({*a_child, *b_child}, kGoneLimit));
}

}  // namespace
}  // namespace zefra::os
