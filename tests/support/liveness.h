#pragma once
// Whether a process a test knows by pid still runs. The one liveness check of the tests: a
// zombie (ended, waiting for a reaper that may never come) counts as gone, and a missing
// /proc entry is never taken as the answer by itself.

#include <sys/types.h>

#include <optional>

namespace zefra::testing {

/// True while `pid` names a process, a zombie included (kill with signal 0 reaches it).
bool pid_in_use(pid_t pid);

/// The one-letter scheduler state of `pid` ('R', 'S', 'Z', ...), or nullopt when it cannot
/// be read. Linux reads /proc/<pid>/stat; a port to another system replaces this function.
std::optional<char> process_state(pid_t pid);

/// True while `pid` runs: it names a process and that process is not a zombie.
bool process_running(pid_t pid);

}  // namespace zefra::testing
