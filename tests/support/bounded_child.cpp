#include "support/bounded_child.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/process/child_run.h"

namespace zefra::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string describe(const os::Command& command) {
  std::string text = command.program;
  for (const auto& a : command.args) text += " " + a;
  return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

std::string tail(const std::string& text) {
  return text.size() > 2000 ? "..." + text.substr(text.size() - 2000) : text;
}

long long millis(Deadline d) {
  return static_cast<long long>(d.count());
}

// The product's spawn, minus the lifeline: a test's children are the test's to stop, and
// the shell's own registry (which tests look at) holds only the shell's.
os::Command for_test(os::Command command) {
  command.lifeline = false;
  return command;
}

}  // namespace

std::expected<os::Process, std::string> spawn_in_group(const os::Command& command) {
  auto child = os::spawn(for_test(command));
  if (!child) return std::unexpected(command.program + ": " + child.error());
  return std::move(*child);
}

void kill_group(os::Process& child) {
  // A no-op once the end was observed; otherwise the child's group, whose id the unreaped
  // leader keeps from being reused.
  (void)child.kill();
}

std::expected<os::ExitStatus, std::string> wait_bounded(os::Process& child,
                                                              Deadline limit,
                                                              std::string_view what) {
  auto status = os::wait_child(child, limit);
  if (status) return *status;
  if (status.error().kind != os::ChildRunFailure::TimedOut) {
    return std::unexpected(std::string(what) + ": " + status.error().text);
  }
  return std::unexpected(std::string(what) + " did not end within " +
                         std::to_string(millis(limit)) + " ms; killed");
}

void stop_child(os::Process& child, std::string_view what) {
  kill_group(child);
  // SIGKILL ends anything but a process stuck in the kernel; do not wait for that forever.
  auto status = os::wait_child(child, 10s, os::Leftovers::Kill);
  if (!status && status.error().kind == os::ChildRunFailure::TimedOut) {
    std::fprintf(stderr, "%.*s (pid %d) did not end even after SIGKILL\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(child.pid()));
  }
}

std::expected<Finished, std::string> run_bounded(const os::Command& command, Deadline limit) {
  os::ChildRunOptions options;
  options.deadline = limit;
  options.out.capture_max = std::string::npos;
  options.err.capture_max = std::string::npos;
  auto run = os::run_child(for_test(command), options);
  if (run) return Finished{run->status, std::move(run->out), std::move(run->err)};
  const auto& e = run.error();
  if (e.kind != os::ChildRunFailure::TimedOut)
    return std::unexpected(describe(command) + ": " + e.text);
  std::string msg =
      describe(command) + " did not end within " + std::to_string(millis(limit)) + " ms; killed";
  if (!e.out.empty()) msg += "\n--- its stdout:\n" + tail(e.out);
  if (!e.err.empty()) msg += "\n--- its stderr:\n" + tail(e.err);
  return std::unexpected(msg);
}

std::expected<std::string, std::string> read_to_end_bounded(const os::UniqueFd& fd,
                                                            Deadline limit, std::string_view what) {
  const auto deadline = Clock::now() + limit;
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<Deadline>(deadline - Clock::now());
    if (left <= 0ms) {
      return std::unexpected(std::string(what) + " kept its output open for " +
                             std::to_string(millis(limit)) + " ms; read so far:\n" + tail(text));
    }
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    const ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buf, static_cast<std::size_t>(got));
  }
}

std::expected<Finished, std::string> run_bounded(std::string program, std::vector<std::string> args,
                                                 Deadline limit) {
  os::Command c = os::make_command(std::move(program), std::move(args));
  c.stdin_mode = os::Stdio::Null;
  c.stdout_mode = os::Stdio::Piped;
  c.stderr_mode = os::Stdio::Piped;
  return run_bounded(c, limit);
}

OwnedChild::OwnedChild(const os::Command& command, std::string what)
    : what_(std::move(what)) {
  auto p = spawn_in_group(command);
  if (p) {
    process_.emplace(std::move(*p));
  } else {
    error_ = what_ + ": " + os::start_failure_text(p.error());
  }
}

OwnedChild::~OwnedChild() {
  if (process_) stop_child(*process_, what_);
}

std::expected<os::ExitStatus, std::string> OwnedChild::wait(Deadline limit) {
  return wait_bounded(*process_, limit, what_);
}

}  // namespace zefra::testing
