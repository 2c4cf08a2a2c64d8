// macOS: the fork child's close is posix_calls.h's loop. Children of spawn() need no close
// action here: POSIX_SPAWN_CLOEXEC_DEFAULT (spawn_attrs_macos.cpp) does it.

#include "platform/os/process/close_fds.h"
#include "platform/os/posix_calls.h"

namespace zefra::platform {

void close_from(int low) noexcept { close_descriptors_from(low); }

}  // namespace zefra::platform
