// macOS: the fork child's close is posix_calls.h's loop. Children of spawn() need no close
// action here: POSIX_SPAWN_CLOEXEC_DEFAULT (spawn_attrs_macos.cpp) does it.

#include "os/posix_calls.h"
#include "os/process/close_fds.h"

namespace zefra::os {

void close_from(int low) noexcept { close_descriptors_from(low); }

}  // namespace zefra::os
