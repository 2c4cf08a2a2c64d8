// Ending a recorded process through the pinning calls of pidfd.h, the same on every system.
// The handle of a pinned process (a pidfd on Linux, a kqueue holding NOTE_EXIT on macOS) polls
// readable once the process has ended, so the wait is the same everywhere too.

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "os/process/pinned_process.h"

namespace zefra::os {

bool wait_pinned_end(const PinnedProcess& p, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{p.handle.get(), POLLIN, 0};
    const int r = ::poll(&pfd, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (r > 0) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

EndOutcome end_process(pid_t pid, const std::string& start_time, std::chrono::milliseconds grace,
                       std::chrono::milliseconds kill_wait) {
  auto pinned = pin_process(pid, start_time);
  if (!pinned) {
    return pinned.error() == PinError::Unusable ? EndOutcome::Unsignalled : EndOutcome::NotThere;
  }
  // Ended already, only not reaped yet by its parent.
  if (wait_pinned_end(*pinned, std::chrono::milliseconds(0))) return EndOutcome::NotThere;
  bool ended = false;
  if (grace.count() > 0) {
    if (!signal_pinned(*pinned, SIGTERM)) return EndOutcome::Unsignalled;
    ended = wait_pinned_end(*pinned, grace);
  }
  if (!ended) {
    if (!signal_pinned(*pinned, SIGKILL)) {
      // ESRCH: it ended between the wait and the signal.
      if (!wait_pinned_end(*pinned, std::chrono::milliseconds(0))) return EndOutcome::Unsignalled;
    }
    ended = wait_pinned_end(*pinned, kill_wait);
  }
  return ended ? EndOutcome::Ended : EndOutcome::StillRuns;
}

}  // namespace zefra::os
