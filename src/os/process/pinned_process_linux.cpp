// Linux: pidfd_open (5.3), pidfd_send_signal (5.1) and waitid(P_PIDFD) (5.4). A pidfd becomes
// readable once its process has ended, whoever its parent is.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/fs_util.h"
#include "os/process/pinned_process.h"
#include "os/process/process_info.h"

namespace zefra::os {
namespace {

// Called through syscall(2): the C library's declarations of these two lack C linkage in some
// releases, which breaks the link from C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

int send_through_pidfd(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0U));
}

}  // namespace

std::expected<PinnedProcess, PinError> pin_process(pid_t pid, const std::string& start_time) {
  if (pid <= 1) return std::unexpected(PinError::Other);
  UniqueFd fd(open_pidfd(pid));
  // ENOENT: the pid names no process, or only a thread of one (a recorded pid reused).
  if (!fd) {
    return std::unexpected(errno == ESRCH || errno == ENOENT ? PinError::Gone
                                                             : PinError::Unusable);
  }
  // Read after the handle exists: if the start time still matches now, the handle names the
  // recorded process, whatever happens to the pid later.
  const auto now = process_start_time(pid);
  if (!now) return std::unexpected(PinError::Gone);
  if (*now != start_time) return std::unexpected(PinError::Other);
  return PinnedProcess{pid, std::move(fd)};
}

std::expected<void, std::string> signal_pinned(const PinnedProcess& p, int sig) {
  if (send_through_pidfd(p.handle.get(), sig) == 0) return {};
  return std::unexpected(os_error_text(errno));
}

void reap_pinned(const PinnedProcess& p) {
  siginfo_t info{};
  // By its handle: only this process, never a status another owner waits for.
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(p.handle.get()), &info,
                  WEXITED | WNOHANG) != 0 &&
         errno == EINTR) {
  }
}

}  // namespace zefra::os
