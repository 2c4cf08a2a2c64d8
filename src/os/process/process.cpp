#include "os/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/fs_util.h"
#include "os/posix_calls.h"
#include "os/process/child_environment.h"
#include "os/process/child_run_pump.h"
#include "os/process/lifeline.h"
#include "os/process/spawn_attrs.h"

extern char** environ;

namespace zefra::os {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Command make_command(std::string program, std::vector<std::string> args) {
  Command command;
  command.program = std::move(program);
  command.args = std::move(args);
  return command;
}

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(raw)) return WTERMSIG(raw);
  return std::nullopt;
}

bool ExitStatus::core_dumped() const { return WIFSIGNALED(raw) && WCOREDUMP(raw); }

std::string signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
    case SIGSYS: return "SIGSYS";
    default: return {};
  }
}

std::string ExitStatus::to_string() const {
  if (auto c = code()) return "exit status: " + std::to_string(*c);
  if (auto s = signal()) {
    std::string text = "signal: " + std::to_string(*s);
    if (auto name = signal_name(*s); !name.empty()) text += " (" + name + ")";
    if (core_dumped()) text += " (core dumped)";
    return text;
  }
  return "unknown wait status: " + std::to_string(raw);
}

std::string read_to_end(const UniqueFd& fd, std::size_t max_bytes) {
  std::string text;
  // Read to the end even past the limit, so the writer is never left blocked on a full pipe.
  (void)read_pieces(fd.get(), [&](std::string_view piece) {
    text.append(piece.substr(0, max_bytes - std::min(max_bytes, text.size())));
    return true;
  });
  return text;
}

Process::Process(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err)
    : pid_(pid), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}

Process::Process(Process&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      stdin_(std::move(o.stdin_)),
      stdout_(std::move(o.stdout_)),
      stderr_(std::move(o.stderr_)),
      status_(o.status_),
      lost_(o.lost_),
      pump_(std::move(o.pump_)) {}

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    finish();
    pid_ = std::exchange(o.pid_, -1);
    stdin_ = std::move(o.stdin_);
    stdout_ = std::move(o.stdout_);
    stderr_ = std::move(o.stderr_);
    status_ = o.status_;
    lost_ = o.lost_;
    pump_ = std::move(o.pump_);  // the earlier child's reader stops here, after its reap
  }
  return *this;
}

Process::~Process() {
  finish();
}

void Process::finish() noexcept {
  if (pid_ <= 0 || status_ || lost_) return;
  (void)kill();
  (void)wait(Leftovers::Kill);
}

std::expected<ExitStatus, std::string> Process::reap(Leftovers leftovers) {
  // The unreaped leader keeps its pid, and so the group id, from being reused: the group
  // signal can only reach what this child left behind.
  if (leftovers == Leftovers::Kill) (void)::kill(-pid_, SIGKILL);
  unwatch_child_group(pid_);
  int st = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &st, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    lost_ = true;
    return std::unexpected(os_error_text(errno));
  }
  status_ = ExitStatus{st};
  return *status_;
}

std::expected<ExitStatus, std::string> Process::wait(Leftovers leftovers) {
  if (status_) return *status_;
  if (lost_ || pid_ <= 0) return std::unexpected(os_error_text(ECHILD));
  for (;;) {
    siginfo_t info{};
    // WNOWAIT: see the end without reaping, so the group can still be addressed safely.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    lost_ = true;
    unwatch_child_group(pid_);
    return std::unexpected(os_error_text(errno));
  }
  return reap(leftovers);
}

std::expected<std::optional<ExitStatus>, std::string> Process::try_wait(Leftovers leftovers) {
  if (status_) return status_;
  auto ended = has_ended();
  if (!ended) return std::unexpected(ended.error());
  if (!*ended) return std::optional<ExitStatus>{};
  auto status = reap(leftovers);
  if (!status) return std::unexpected(status.error());
  return std::optional<ExitStatus>(*status);
}

std::expected<bool, std::string> Process::has_ended() {
  if (status_) return true;
  if (lost_ || pid_ <= 0) return std::unexpected(os_error_text(ECHILD));
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    return std::unexpected(os_error_text(errno));
  }
  return info.si_pid != 0;
}

void Process::keep_output_pump(std::unique_ptr<OutputPump> pump) {
  pump_ = std::move(pump);
}

std::expected<void, std::string> Process::kill() {
  if (status_ || lost_) return {};
  if (::kill(-pid_, SIGKILL) == 0) return {};
  // A leader that is a zombie already may leave no group to address; the pid still is ours.
  if (::kill(pid_, SIGKILL) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

namespace {

struct Pipe {
  UniqueFd read, write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (cloexec_pipe(fds) != 0) return std::unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Frees the spawn attribute objects on every return path.
struct SpawnObjects {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnObjects() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnObjects() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnObjects(const SpawnObjects&) = delete;
  SpawnObjects& operator=(const SpawnObjects&) = delete;
};

}  // namespace

std::string start_failure_text(std::string_view system_error) {
  return "Failed to start command: " + std::string(system_error);
}

std::expected<Process, std::string> spawn(const Command& command) {
  SpawnObjects so;

  // The child starts with an empty signal mask and default dispositions, whatever the
  // shell has blocked or ignored for its own signal handling.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&so.attr, &empty);
  posix_spawnattr_setsigdefault(&so.attr, &defaults);
  // A group of its own (pgroup 0: the child's pid), so that stopping it reaches whatever it
  // starts in turn.
  posix_spawnattr_setpgroup(&so.attr, 0);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;

  UniqueFd parent_ends[3];
  UniqueFd child_ends[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int target = 0; target < 3; ++target) {
    switch (modes[target]) {
      case Stdio::Inherit:
        break;
      case Stdio::Null:
        posix_spawn_file_actions_addopen(&so.actions, target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stdio::Piped: {
        auto p = make_pipe();
        if (!p) return std::unexpected(os_error_text(p.error()));
        if (target == 0) {
          child_ends[target] = std::move(p->read);
          parent_ends[target] = std::move(p->write);
        } else {
          child_ends[target] = std::move(p->write);
          parent_ends[target] = std::move(p->read);
        }
        // dup2 onto 0/1/2 clears close-on-exec on the copy only.
        posix_spawn_file_actions_adddup2(&so.actions, child_ends[target].get(), target);
        break;
      }
    }
  }
  if (command.cwd) {
    posix_spawn_file_actions_addchdir_np(&so.actions, command.cwd->c_str());
  }
  // Last, after the dup2 onto 0/1/2: whatever the shell inherited without close-on-exec
  // (from whoever started it) stays out of the child.
  keep_only_standard_streams(&so.attr, &so.actions, flags);
  posix_spawnattr_setflags(&so.attr, flags);

  std::vector<std::string> env = child_environment(environ, command.env_set);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_storage;
  argv_storage.reserve(command.args.size() + 1);
  argv_storage.push_back(command.program);
  for (const auto& a : command.args) argv_storage.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool bare_name = command.program.find('/') == std::string::npos;
  const int rc = bare_name ? ::posix_spawnp(&pid, command.program.c_str(), &so.actions, &so.attr,
                                            argv.data(), envp.data())
                           : ::posix_spawn(&pid, command.program.c_str(), &so.actions, &so.attr,
                                           argv.data(), envp.data());
  if (rc != 0) return std::unexpected(os_error_text(rc));
  if (command.lifeline) watch_child_group(pid);
  return Process(pid, std::move(parent_ends[0]), std::move(parent_ends[1]),
                 std::move(parent_ends[2]));
}

}  // namespace zefra::os
