#pragma once
// Closing every descriptor above the standard ones, where only async-signal-safe calls are
// allowed (a fork child) or through the spawn file actions. Implemented per system.

#include <spawn.h>

namespace zefra::os {

/// Adds a file action closing every descriptor from `low` up, run after the earlier
/// actions (the dup2 onto 0/1/2), so a child gets its standard streams and nothing else,
/// whatever the shell inherited without close-on-exec. Linux only: macOS has no such action
/// and uses a spawn flag instead (spawn_attrs.h).
void add_close_from(posix_spawn_file_actions_t* actions, int low);

/// Closes every descriptor from `low` up. Async-signal-safe: for a fork child.
void close_from(int low) noexcept;

}  // namespace zefra::os
