// Linux (glibc 2.34 or later). A macOS backend sets POSIX_SPAWN_CLOEXEC_DEFAULT on the
// spawn attributes instead of a file action; a fork child's close is posix_calls.h's.

#include "os/posix_calls.h"
#include "os/process/close_fds.h"

namespace zefra::os {

void add_close_from(posix_spawn_file_actions_t* actions, int low) {
  posix_spawn_file_actions_addclosefrom_np(actions, low);
}

void close_from(int low) noexcept { close_descriptors_from(low); }

}  // namespace zefra::os
