#pragma once
// The shell as the reaper of its descendants. A backend's job that leaves the backend's
// process group (a new session, a daemon's double fork) is out of reach of the group signal
// that stops the backend; once its parent ends it would be adopted by the system's init and
// run on unowned. As a child subreaper the shell adopts such orphans instead, so it can find
// them (they are its children now) and end them at exit.
//
// Which children are adopted: the shell's own children are either in the shell's process
// group (helpers the window toolkit starts) or the leaders of their own groups in the shell's
// session (everything os::spawn starts, and the lifeline's watchdog). Any other child
// can only be an orphan handed over by the system.
//
// Linux: prctl(PR_SET_CHILD_SUBREAPER). macOS has no subreaper: a port keeps
// become_child_subreaper as a no-op success and finds the backend's escaped descendants
// through the descendant record instead (see backend/descendant_watch.h), which the stale
// cleanup of the next launch stops in any case.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace zefra::os {

/// Orphaned descendants are re-parented to this process from now on. Main thread, at start.
std::expected<void, std::string> become_child_subreaper();

/// The children of this process that were adopted (see above) and still run, as seen now.
/// Any thread.
std::vector<pid_t> adopted_children();

/// The exit path: SIGTERM to every adopted child, SIGKILL to those still running after
/// `grace`, and each one reaped (by its own handle: no other child's status is taken), as is
/// every adopted child that had already ended. Repeats for orphans the ended ones hand over in
/// turn, a few rounds at most. Returns how many running ones were ended. Any thread; blocks
/// for at most a few times `grace`.
std::size_t end_adopted_children(std::chrono::milliseconds grace);

}  // namespace zefra::os
