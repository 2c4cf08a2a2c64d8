#pragma once
// Child processes: the one place that starts, waits for and signals outside programs.
// Shared by the logged command runner and the backend launch.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefra::os {

class OutputPump;

/// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class Stdio { Inherit, Piped, Null };

/// A prepared child-process description.
struct Command {
  /// Absolute (or relative-with-slash) path, or a bare name looked up in this process's PATH.
  std::string program;
  std::vector<std::string> args;  // not including argv[0]
  std::optional<std::filesystem::path> cwd;
  /// Set on top of the inherited environment, in order; a same-named variable is replaced.
  /// What a child inherits leaves out the variables that would redirect a Python or an
  /// installer (child_environment.h): a caller that needs one sets it here.
  std::vector<std::pair<std::string, std::string>> env_set;
  /// /dev/null unless a caller pipes it: every child runs in a process group of its own, and
  /// one that inherited the shell's terminal would be stopped (SIGTTIN) by its first read.
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  /// Registered with the lifeline (see lifeline.h) while unreaped. Only programs that are not
  /// the shell (tests, benchmarks) turn this off: their children are theirs to stop.
  bool lifeline = true;
};

/// A command for `program` with `args`: standard input /dev/null, everything else inherited.
Command make_command(std::string program, std::vector<std::string> args);

/// How a child ended, as waitpid reported it.
struct ExitStatus {
  int raw = 0;

  bool success() const;
  std::optional<int> code() const;    // after a normal exit
  std::optional<int> signal() const;  // after termination by a signal
  bool core_dumped() const;
  /// "exit status: 3", or "signal: 9 (SIGKILL)" with " (core dumped)" when a core was written.
  std::string to_string() const;
};

/// "SIGKILL" for 9, and so on; empty for a number without a name.
std::string signal_name(int sig);

/// What becomes, when a child ends by itself, of the processes it left running in its group.
enum class Leftovers {
  Keep,  // left alone: a command's helper may still be finishing the command's output
  Kill,  // sent SIGKILL before the child is reaped (a backend's jobs end with the backend)
};

/// A started child, the leader of its own process group. Not synchronised: whoever shares
/// one guards it (the backend slot's lock). Owns the child: destruction of a handle whose
/// child has not been seen to end sends SIGKILL to the group and reaps the leader, so no
/// child outlives its handle and none is left a zombie.
class Process {
 public:
  Process(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err);
  Process(Process&& o) noexcept;
  Process& operator=(Process&& o) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  /// Blocks until the child has ended, then reaps it; error text is the system's
  /// ("... (os error N)").
  std::expected<ExitStatus, std::string> wait(Leftovers leftovers = Leftovers::Keep);
  /// Does not block: the exit status once the child has ended (it is then reaped as by
  /// wait()), nullopt while it runs.
  std::expected<std::optional<ExitStatus>, std::string> try_wait(
      Leftovers leftovers = Leftovers::Keep);
  /// Does not block and does not reap: true once the child has ended. Its pid (and group id)
  /// stays reserved until a wait reaps it, so the group can still be signalled safely.
  std::expected<bool, std::string> has_ended();
  /// Hands the reader of this child's output to the handle: it runs on while the handle
  /// lives, and is stopped and joined when the handle goes, after the child was reaped.
  void keep_output_pump(std::unique_ptr<OutputPump> pump);
  /// SIGKILL to the child's whole group, unless the end of the child was already observed
  /// (then a no-op success).
  std::expected<void, std::string> kill();
  /// The exit status if a wait or exit check has already seen the end.
  std::optional<ExitStatus> observed_status() const { return status_; }

 private:
  /// The leader has ended and is not reaped yet: stop the rest of its group, reap it.
  std::expected<ExitStatus, std::string> reap(Leftovers leftovers);
  /// Destruction and move-assignment: kill and reap a child not yet seen to end.
  void finish() noexcept;

  pid_t pid_;
  UniqueFd stdin_, stdout_, stderr_;
  std::optional<ExitStatus> status_;
  bool lost_ = false;  // a wait failed for good: the pid is no longer ours to signal
  // Declared last: stopped after the child has been reaped, so its last lines are read.
  std::unique_ptr<OutputPump> pump_;
};

/// Reads `fd` until end of stream (or a read error), keeping at most `max_bytes`; the rest is
/// still read and dropped so the writer never blocks on a full pipe.
std::string read_to_end(const UniqueFd& fd, std::size_t max_bytes = std::string::npos);

/// The one wording of a start that failed: "Failed to start command: {system error}".
std::string start_failure_text(std::string_view system_error);

/// Starts the command as the leader of a new process group, registered with the lifeline
/// (see lifeline.h) unless the command says otherwise. The child gets descriptors 0, 1 and 2
/// and nothing else. The error is the system's text, e.g. "No such file or directory (os
/// error 2)"; a program that cannot be executed is a start failure, never a child that exits
/// 127. Parent pipe ends are close-on-exec.
std::expected<Process, std::string> spawn(const Command& command);

}  // namespace zefra::os
