#pragma once
// Ending a process that is not necessarily our child without ever signalling a stranger: the
// process is pinned by a handle first (Linux: a pidfd), its identity (start time) is checked
// through that handle's pid after it was opened, and every signal goes through the handle, so
// a pid reused in the meantime can never be hit. Any thread.
//
// A macOS port has no process handle: it would check the start time (proc_pidinfo) right
// before kill(2) and watch the end with a kqueue EVFILT_PROC/NOTE_EXIT.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>

#include "os/process/process.h"

namespace zefra::os {

/// A handle that pins one process.
struct PinnedProcess {
  pid_t pid = 0;
  UniqueFd handle;
};

/// Why a process could not be pinned.
enum class PinError {
  Gone,      // no such process (any more)
  Other,     // the pid now names a different process (another start time)
  Unusable,  // the system refused the handle (too old, out of descriptors)
};

/// Pins `pid` when it still is the process that started at `start_time` (the units of
/// process_start_time).
std::expected<PinnedProcess, PinError> pin_process(pid_t pid, const std::string& start_time);

/// Sends `sig` to the pinned process (never to a later process with its pid).
std::expected<void, std::string> signal_pinned(const PinnedProcess& p, int sig);

/// Waits up to `limit` for the pinned process to end; true when it has.
bool wait_pinned_end(const PinnedProcess& p, std::chrono::milliseconds limit);

/// Reaps the pinned process when it is our child and has ended (an orphan we adopted, say);
/// does nothing for any other process. Never reaps anything but this one process.
void reap_pinned(const PinnedProcess& p);

/// How an attempt to end a process came out.
enum class EndOutcome {
  NotThere,    // it had already gone, or the pid names another process now
  Ended,       // it was signalled and has ended
  StillRuns,   // it was signalled but still ran at the deadline
  Unsignalled, // no handle could be had or the signal was refused: it was left alone
};

/// SIGTERM (skipped when `grace` is zero), then SIGKILL when it has not ended after `grace`,
/// then waits up to `kill_wait` for the end. Never reaps: the process belongs to another
/// parent (a child of ours is reaped by whoever owns it, see reap_pinned).
EndOutcome end_process(pid_t pid, const std::string& start_time, std::chrono::milliseconds grace,
                       std::chrono::milliseconds kill_wait);

}  // namespace zefra::os
