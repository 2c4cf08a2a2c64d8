#include "support/bounded_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace zefra::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string errno_text(int e) {
  return std::strerror(e) + (" (os error " + std::to_string(e)) + ")";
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

std::vector<std::string> environment_of(const platform::Command& command) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : command.env_set) {
    const std::string prefix = name + "=";
    bool replaced = false;
    for (auto& entry : env) {
      if (entry.starts_with(prefix)) {
        entry = prefix + value;
        replaced = true;
      }
    }
    if (!replaced) env.push_back(prefix + value);
  }
  return env;
}

std::string describe(const platform::Command& command) {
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

}  // namespace

std::expected<platform::Process, std::string> spawn_in_group(const platform::Command& command) {
  SpawnObjects so;
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&so.attr, &empty);
  posix_spawnattr_setsigdefault(&so.attr, &defaults);
  posix_spawnattr_setpgroup(&so.attr, 0);
  posix_spawnattr_setflags(&so.attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  platform::UniqueFd parent_ends[3];
  platform::UniqueFd child_ends[3];
  const platform::Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int target = 0; target < 3; ++target) {
    if (modes[target] == platform::Stdio::Null) {
      posix_spawn_file_actions_addopen(&so.actions, target, "/dev/null",
                                       target == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (modes[target] == platform::Stdio::Piped) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
      platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
      child_ends[target] = std::move(target == 0 ? read_end : write_end);
      parent_ends[target] = std::move(target == 0 ? write_end : read_end);
      // dup2 onto 0/1/2 clears close-on-exec on the copy only.
      posix_spawn_file_actions_adddup2(&so.actions, child_ends[target].get(), target);
    }
  }
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&so.actions, command.cwd->c_str());

  std::vector<std::string> env = environment_of(command);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_storage{command.program};
  argv_storage.insert(argv_storage.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool bare_name = command.program.find('/') == std::string::npos;
  const int rc = bare_name ? ::posix_spawnp(&pid, command.program.c_str(), &so.actions, &so.attr,
                                            argv.data(), envp.data())
                           : ::posix_spawn(&pid, command.program.c_str(), &so.actions, &so.attr,
                                           argv.data(), envp.data());
  if (rc != 0) return std::unexpected(command.program + ": " + errno_text(rc));
  return platform::Process(pid, std::move(parent_ends[0]), std::move(parent_ends[1]),
                           std::move(parent_ends[2]));
}

void kill_group(platform::Process& child) {
  if (child.observed_status()) return;
  // The group id is the leader's pid, and the kernel keeps it from being reused while the
  // group has members, so this reaches only what the child started.
  if (::getpgid(child.pid()) == child.pid()) {
    ::killpg(child.pid(), SIGKILL);
  } else {
    (void)child.kill();
  }
}

std::expected<platform::ExitStatus, std::string> wait_bounded(platform::Process& child,
                                                              Deadline limit,
                                                              std::string_view what) {
  const auto deadline = Clock::now() + limit;
  for (auto step = 1ms;; step = std::min(step * 2, Deadline(50))) {
    auto r = child.try_wait();
    if (!r) return std::unexpected(std::string(what) + ": " + r.error());
    if (*r) return **r;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(step);
  }
  stop_child(child, what);
  return std::unexpected(std::string(what) + " did not end within " +
                         std::to_string(millis(limit)) + " ms; killed");
}

void stop_child(platform::Process& child, std::string_view what) {
  kill_group(child);
  // SIGKILL ends anything but a process stuck in the kernel; do not wait for that forever.
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    auto r = child.try_wait();
    if (!r || *r) return;
    std::this_thread::sleep_for(10ms);
  }
  std::fprintf(stderr, "%.*s (pid %d) did not end even after SIGKILL\n",
               static_cast<int>(what.size()), what.data(), static_cast<int>(child.pid()));
}

std::expected<Finished, std::string> run_bounded(const platform::Command& command, Deadline limit) {
  const auto deadline = Clock::now() + limit;
  auto child = spawn_in_group(command);
  if (!child) return std::unexpected("cannot start " + describe(command) + ": " + child.error());
  platform::UniqueFd streams[2] = {child->take_stdout(), child->take_stderr()};
  std::string text[2];
  bool expired = false;
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (streams[i]) {
        fds[n] = {streams[i].get(), POLLIN, 0};
        which[n++] = i;
      }
    }
    if (n == 0) break;
    const auto left = std::chrono::duration_cast<Deadline>(deadline - Clock::now());
    if (left <= 0ms) {
      expired = true;
      break;
    }
    const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; ready > 0 && i < n; ++i) {
      if (fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        text[which[i]].append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        streams[which[i]].reset();
      }
    }
  }
  std::expected<platform::ExitStatus, std::string> status = std::unexpected(std::string());
  if (!expired) {
    const auto left = std::chrono::duration_cast<Deadline>(deadline - Clock::now());
    status = wait_bounded(*child, std::max(Deadline(0), left), describe(command));
  }
  if (!status) {
    stop_child(*child, describe(command));
    std::string msg =
        describe(command) + " did not end within " + std::to_string(millis(limit)) + " ms; killed";
    if (!text[0].empty()) msg += "\n--- its stdout:\n" + tail(text[0]);
    if (!text[1].empty()) msg += "\n--- its stderr:\n" + tail(text[1]);
    return std::unexpected(msg);
  }
  return Finished{*status, std::move(text[0]), std::move(text[1])};
}

std::expected<std::string, std::string> read_to_end_bounded(const platform::UniqueFd& fd,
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
  platform::Command c = platform::make_command(std::move(program), std::move(args));
  c.stdin_mode = platform::Stdio::Null;
  c.stdout_mode = platform::Stdio::Piped;
  c.stderr_mode = platform::Stdio::Piped;
  return run_bounded(c, limit);
}

OwnedChild::OwnedChild(const platform::Command& command, std::string what)
    : what_(std::move(what)) {
  auto p = spawn_in_group(command);
  if (p) {
    process_.emplace(std::move(*p));
  } else {
    error_ = "cannot start " + what_ + ": " + p.error();
  }
}

OwnedChild::~OwnedChild() {
  if (process_) stop_child(*process_, what_);
}

std::expected<platform::ExitStatus, std::string> OwnedChild::wait(Deadline limit) {
  return wait_bounded(*process_, limit, what_);
}

}  // namespace zefra::testing
