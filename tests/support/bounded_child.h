#pragma once
// Children of tests, with a deadline: a hung child becomes a quick failure that names it,
// never a test that blocks until CTest's own time-out. Children started here get a process
// group of their own, so that the kill on expiry also reaches whatever they started.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "os/process/process.h"

namespace zefra::testing {

using Deadline = std::chrono::milliseconds;

/// Starts `command` like os::spawn, in a new process group led by the child.
std::expected<os::Process, std::string> spawn_in_group(const os::Command& command);

/// SIGKILL to `child`'s process group when it leads one (otherwise to the child alone),
/// unless its end has been observed already. Does not reap.
void kill_group(os::Process& child);

/// Waits up to `limit` for `child` to end. On expiry kills its group, reaps it, and returns
/// "<what> did not end within <n> ms; killed".
std::expected<os::ExitStatus, std::string> wait_bounded(os::Process& child,
                                                              Deadline limit,
                                                              std::string_view what);

/// Kills `child`'s group and reaps it, giving up (with a message on stderr) if even SIGKILL
/// does not end it within a few seconds. For tear-down paths.
void stop_child(os::Process& child, std::string_view what);

struct Finished {
  os::ExitStatus status;
  std::string out;  ///< standard output (captured when the command's stdout_mode is Piped)
  std::string err;  ///< standard error (captured when the command's stderr_mode is Piped)
};

/// Runs `command` in its own group to its end, reading the piped streams meanwhile. On expiry
/// of `limit` kills the group and returns an error naming the command and what it printed.
std::expected<Finished, std::string> run_bounded(const os::Command& command, Deadline limit);

/// Reads `fd` to its end within `limit`; on expiry an error "<what> kept its output open for
/// <n> ms" followed by what was read so far.
std::expected<std::string, std::string> read_to_end_bounded(const os::UniqueFd& fd,
                                                            Deadline limit, std::string_view what);

/// Shorthand: `program args...` with stdin from /dev/null, stdout piped, stderr piped.
std::expected<Finished, std::string> run_bounded(std::string program, std::vector<std::string> args,
                                                 Deadline limit);

/// A child the test owns for a while (a server, the shell): started in its own group, and
/// on destruction its group is killed and it is reaped. Used from the test thread only.
class OwnedChild {
 public:
  OwnedChild(const os::Command& command, std::string what);
  ~OwnedChild();
  OwnedChild(const OwnedChild&) = delete;
  OwnedChild& operator=(const OwnedChild&) = delete;

  /// False when the start failed; error() then says why.
  explicit operator bool() const { return process_.has_value(); }
  const std::string& error() const { return error_; }
  const std::string& what() const { return what_; }
  os::Process& process() { return *process_; }
  pid_t pid() const { return process_ ? process_->pid() : 0; }
  /// See wait_bounded.
  std::expected<os::ExitStatus, std::string> wait(Deadline limit);

 private:
  std::optional<os::Process> process_;
  std::string what_;
  std::string error_;
};

}  // namespace zefra::testing
