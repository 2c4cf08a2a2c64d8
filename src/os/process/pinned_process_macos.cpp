// macOS: no process handle exists, so a kqueue holding the process's NOTE_EXIT stands in for
// one. The start time is read after the kqueue took the pid: if it still matches, the watch
// names the recorded process. A signal goes out only while that watch has not fired; between
// that look and kill(2) the process could end and its pid be reused, a window of a few
// instructions that the system offers no way to close.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/event.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/fs_util.h"
#include "os/process/pinned_process.h"
#include "os/process/process_info.h"

namespace zefra::os {

std::expected<PinnedProcess, PinError> pin_process(pid_t pid, const std::string& start_time) {
  if (pid <= 1) return std::unexpected(PinError::Other);
  UniqueFd kq(::kqueue());
  if (!kq) return std::unexpected(PinError::Unusable);
  (void)::fcntl(kq.get(), F_SETFD, FD_CLOEXEC);
  struct kevent change {};
  EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_CLEAR, NOTE_EXIT, 0,
         nullptr);
  if (::kevent(kq.get(), &change, 1, nullptr, 0, nullptr) != 0) {
    return std::unexpected(errno == ESRCH ? PinError::Gone : PinError::Unusable);
  }
  const auto now = process_start_time(pid);
  if (!now) return std::unexpected(PinError::Gone);
  if (*now != start_time) return std::unexpected(PinError::Other);
  return PinnedProcess{pid, std::move(kq)};
}

std::expected<void, std::string> signal_pinned(const PinnedProcess& p, int sig) {
  if (wait_pinned_end(p, std::chrono::milliseconds(0))) return std::unexpected(os_error_text(ESRCH));
  if (::kill(p.pid, sig) == 0) return {};
  return std::unexpected(os_error_text(errno));
}

void reap_pinned(const PinnedProcess& p) {
  int status = 0;
  // This pid only; for a process that is not our child this answers ECHILD and does nothing.
  while (::waitpid(p.pid, &status, WNOHANG) < 0 && errno == EINTR) {
  }
}

}  // namespace zefra::os
