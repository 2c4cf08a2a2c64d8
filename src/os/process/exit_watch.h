#pragma once
// A descriptor that tells when a child ended, for the poll loop under run_child. Per system:
// exit_watch_linux.cpp (a pidfd), exit_watch_macos.cpp (a kqueue with NOTE_EXIT).

#include <sys/types.h>

#include "os/process/process.h"

namespace zefra::os::detail {

/// A descriptor that becomes readable when `pid` ends; empty where the system has none
/// (the loop then looks at the child every few milliseconds).
UniqueFd open_exit_watch(pid_t pid);

}  // namespace zefra::os::detail
