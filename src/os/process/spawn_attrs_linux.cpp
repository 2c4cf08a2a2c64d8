// Linux: a file action closing every descriptor from 3 up, run after the dup2 onto 0/1/2.

#include "os/process/close_fds.h"
#include "os/process/spawn_attrs.h"

namespace zefra::os {

void keep_only_standard_streams(posix_spawnattr_t*, posix_spawn_file_actions_t* actions,
                                short&) {
  add_close_from(actions, 3);
}

}  // namespace zefra::os
