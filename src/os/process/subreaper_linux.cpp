// Linux: PR_SET_CHILD_SUBREAPER (3.4), children found through /proc, each ended through a
// pidfd (see pidfd.h).

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs_util.h"
#include "os/process/pinned_process.h"
#include "os/process/process_info.h"
#include "os/process/subreaper.h"

namespace zefra::os {
namespace {

// Killing an adopted child can orphan its own children in turn; they arrive here too.
constexpr int kRounds = 4;
constexpr auto kKillWait = std::chrono::seconds(2);

}  // namespace

std::expected<void, std::string> become_child_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return std::unexpected("cannot adopt orphaned descendants: " + os_error_text(errno));
  }
  return {};
}

namespace {

std::vector<ProcessPlace> adopted(bool with_ended) {
  const pid_t self = ::getpid();
  const pid_t own_group = ::getpgrp();
  const pid_t own_session = ::getsid(0);
  std::vector<ProcessPlace> out;
  for (const auto& p : process_places()) {
    if (p.parent != self || (p.ended && !with_ended)) continue;
    if (p.group == own_group) continue;                          // a toolkit helper
    if (p.group == p.pid && p.session == own_session) continue;  // started by spawn
    out.push_back(p);
  }
  return out;
}

}  // namespace

std::vector<pid_t> adopted_children() {
  std::vector<pid_t> out;
  for (const auto& p : adopted(false)) out.push_back(p.pid);
  return out;
}

std::size_t end_adopted_children(std::chrono::milliseconds grace) {
  std::size_t ended = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<PinnedProcess> pinned;
    for (const auto& place : adopted(true)) {
      auto start = process_start_time(place.pid);
      if (!start) continue;
      auto p = pin_process(place.pid, *start);
      if (!p) continue;
      if (place.ended) {
        reap_pinned(*p);  // killed with a group it no longer led, say: only the reap was due
      } else {
        pinned.push_back(std::move(*p));
      }
    }
    if (pinned.empty()) break;
    // All at once, so the grace period is spent once per round, not once per process.
    for (const auto& p : pinned) (void)signal_pinned(p, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (const auto& p : pinned) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (!wait_pinned_end(p, std::max(left, std::chrono::milliseconds(0)))) {
        (void)signal_pinned(p, SIGKILL);
      }
    }
    for (const auto& p : pinned) {
      if (wait_pinned_end(p, kKillWait)) ++ended;
      reap_pinned(p);
    }
  }
  return ended;
}

}  // namespace zefra::os
