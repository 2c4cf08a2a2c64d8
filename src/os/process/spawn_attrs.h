#pragma once
// What a child started by spawn() inherits beyond its standard streams: nothing. Each system
// says so its own way (spawn_attrs_linux.cpp: a close-from file action; spawn_attrs_macos.cpp:
// POSIX_SPAWN_CLOEXEC_DEFAULT). Called from spawn() on the calling thread.

#include <spawn.h>

namespace zefra::os {

/// Called after the file actions that set up descriptors 0, 1 and 2. May add file actions
/// and spawn flags (`flags` is what spawn() then sets on `attr`).
void keep_only_standard_streams(posix_spawnattr_t* attr, posix_spawn_file_actions_t* actions,
                                short& flags);

}  // namespace zefra::os
