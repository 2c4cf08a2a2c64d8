// macOS: POSIX_SPAWN_CLOEXEC_DEFAULT closes in the child every descriptor no file action
// names; the standard streams a command inherits unchanged are named by an inherit action.

#include "os/process/spawn_attrs.h"

namespace zefra::os {

void keep_only_standard_streams(posix_spawnattr_t*, posix_spawn_file_actions_t* actions,
                                short& flags) {
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addinherit_np(actions, fd);
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
}

}  // namespace zefra::os
