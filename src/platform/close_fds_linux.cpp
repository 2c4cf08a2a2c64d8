// Linux (glibc 2.34 or later). A macOS backend would set POSIX_SPAWN_CLOEXEC_DEFAULT on the
// spawn attributes instead of a file action, and close a fork child's descriptors with a
// loop of close() up to getdtablesize() taken before the fork.

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/close_fds.h"

namespace zefra::platform {

void add_close_from(posix_spawn_file_actions_t* actions, int low) {
  posix_spawn_file_actions_addclosefrom_np(actions, low);
}

void close_from(int low) noexcept {
  // The raw system call: the library wrapper is not on the async-signal-safe list.
  (void)::syscall(SYS_close_range, static_cast<unsigned>(low), ~0U, 0U);
}

}  // namespace zefra::platform
