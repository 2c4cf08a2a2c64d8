// Ending a recorded process through the pinning calls of pidfd.h, the same on every system.

#include <signal.h>

#include "platform/pidfd.h"

namespace zefra::platform {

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

}  // namespace zefra::platform
