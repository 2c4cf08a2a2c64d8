#pragma once
// Keeps the children of the shell from outliving it, whatever ends the shell (a SIGKILL, a
// crash, a lost display). Every child runs in a process group of its own; each group is
// registered here while its leader is unreaped. Two things act on the registry:
//   - the exit path of the shell stops every registered group (stop_all_children);
//   - a watchdog process, forked from main before any thread exists, holds the reading end
//     of a socket whose only writer is the shell. When the shell is gone, for any reason, the
//     kernel closes that end, the watchdog reads end-of-stream and sends SIGKILL to every
//     group still registered, then exits.
// A parent-death signal would not do: it fires when the spawning thread ends (boot runs are
// short-lived threads), reaches only the direct child and does not exist on macOS. The
// watchdog uses nothing but POSIX (fork, a socket pair, read, kill), so it serves a macOS
// backend as well.

#include <sys/types.h>

#include <expected>
#include <string>

namespace zefra::os {

/// Main thread, first thing in main: forks the watchdog. Without it (tests, or a failure
/// here) children are still stopped at a normal exit, just not after a crash.
std::expected<void, std::string> start_lifeline();

/// Registers the process group `pgid` (a child just started as its group's leader). Any
/// thread.
void watch_child_group(pid_t pgid);
/// Unregisters `pgid`; called before the group's leader is reaped, so that a registered id
/// always names a group that still exists. Any thread.
void unwatch_child_group(pid_t pgid);

/// SIGKILL to every registered group. The exit path of the shell; each group is still reaped
/// by whoever owns its process. Any thread.
void stop_all_children();

/// How many groups are registered (tests and diagnostics).
std::size_t watched_child_groups();

}  // namespace zefra::os
