#include "os/process/lifeline.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>

#include "common/fs_util.h"
#include "os/posix_calls.h"
#include "os/process/close_fds.h"

namespace zefra::os {
namespace {

/// One registration as it travels to the watchdog: fixed size, sent whole under g_mutex.
struct Message {
  std::int32_t op;  // kWatch or kUnwatch
  std::int32_t pgid;
};
constexpr std::int32_t kWatch = 1;
constexpr std::int32_t kUnwatch = 2;

// The watchdog keeps a fixed table: no allocation in the fork child.
constexpr int kMaxGroups = 1024;
constexpr int kWatchdogFd = 3;

// Never destroyed: a detached thread (the update supervisor stopping a backend) may register
// or unregister a group while the process is already running its exit-time destructors.
std::mutex& g_mutex = *new std::mutex;
std::set<pid_t>& g_groups = *new std::set<pid_t>;  // guarded by g_mutex
int g_lifeline = -1;       // writing end to the watchdog; guarded by g_mutex

void send_to_watchdog(std::int32_t op, pid_t pgid) {
  if (g_lifeline < 0) return;
  const Message m{op, static_cast<std::int32_t>(pgid)};
  // Without SIGPIPE: a watchdog that has gone must not take the shell down.
  for (;;) {
    const ssize_t n = send_no_sigpipe(g_lifeline, &m, sizeof m);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof m)) {
      // Nobody is listening any more; stop trying.
      ::close(g_lifeline);
      g_lifeline = -1;
    }
    return;
  }
}

// ---- The watchdog: runs in a fork child, so async-signal-safe calls only. ----

bool read_whole(int fd, Message& m) {
  auto* bytes = reinterpret_cast<char*>(&m);
  std::size_t got = 0;
  while (got < sizeof m) {
    const ssize_t n = ::read(fd, bytes + got, sizeof m - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void watchdog_main(int fd) noexcept {
  // Its own group, deaf to the terminal: a Ctrl-C or a kill of the shell's group must not
  // end the watchdog before the shell (the shell handles those and stops its children).
  (void)::setpgid(0, 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGTERM}) {
    (void)::sigaction(sig, &ignore, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Nothing of the shell's but the lifeline: no terminal, no inherited descriptor.
  if (fd != kWatchdogFd) {
    (void)::dup2(fd, kWatchdogFd);
  }
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int target = 0; target < 3; ++target) (void)::dup2(null, target);
  }
  close_from(kWatchdogFd + 1);

  pid_t groups[kMaxGroups];
  int count = 0;
  Message m{};
  while (read_whole(kWatchdogFd, m)) {
    if (m.op == kWatch && count < kMaxGroups) {
      groups[count++] = m.pgid;
    } else if (m.op == kUnwatch) {
      for (int i = 0; i < count; ++i) {
        if (groups[i] == m.pgid) {
          groups[i] = groups[--count];
          break;
        }
      }
    }
  }
  // End of stream: the shell is gone.
  for (int i = 0; i < count; ++i) {
    if (groups[i] > 1) (void)::kill(-groups[i], SIGKILL);
  }
  ::_exit(0);
}

}  // namespace

std::expected<void, std::string> start_lifeline() {
  std::lock_guard lock(g_mutex);
  if (g_lifeline >= 0) return {};
  int fds[2];
  if (cloexec_socketpair(AF_UNIX, SOCK_STREAM, fds) != 0) {
    return std::unexpected("lifeline: " + os_error_text(errno));
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected("lifeline: " + os_error_text(e));
  }
  if (pid == 0) {
    ::close(fds[1]);
    watchdog_main(fds[0]);
  }
  ::close(fds[0]);
  g_lifeline = fds[1];
  // Groups registered before the watchdog existed.
  for (pid_t g : g_groups) send_to_watchdog(kWatch, g);
  return {};
}

void watch_child_group(pid_t pgid) {
  std::lock_guard lock(g_mutex);
  g_groups.insert(pgid);
  send_to_watchdog(kWatch, pgid);
}

void unwatch_child_group(pid_t pgid) {
  std::lock_guard lock(g_mutex);
  if (g_groups.erase(pgid) == 0) return;
  send_to_watchdog(kUnwatch, pgid);
}

void stop_all_children() {
  std::lock_guard lock(g_mutex);
  // Every id here names a group whose leader is not yet reaped, so none can have been reused.
  for (pid_t g : g_groups) (void)::kill(-g, SIGKILL);
}

std::size_t watched_child_groups() {
  std::lock_guard lock(g_mutex);
  return g_groups.size();
}

}  // namespace zefra::os
