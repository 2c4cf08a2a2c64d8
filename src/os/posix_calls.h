#pragma once
// System calls whose handiest form exists only on Linux (descriptors made close-on-exec in
// the same call, send without SIGPIPE, a directory handle without read access, a socket path
// through /proc/self/fd), each with one portable form behind the same name.
// posix_calls_linux.cpp holds the Linux forms; posix_calls_portable.cpp the POSIX ones
// (macOS, and Linux built with ZEFRA_POSIX_FALLBACKS, so the portable forms are tested here).
// The portable forms are not atomic with a concurrent fork/exec of another thread: the
// descriptor exists for a moment without close-on-exec. Children are started with
// posix_spawn and a close-from file action (close_fds.h), so nothing leaks into them.
//
// Each mirrors the call it replaces: an invalid UniqueFd, resp. -1, with errno set on failure.
// Any thread may call them.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "os/process/process.h"

namespace zefra::os {

/// socket(2) with close-on-exec, and O_NONBLOCK when `nonblocking`.
UniqueFd cloexec_socket(int domain, int type, bool nonblocking = false);

/// accept(2) of one connection on `listener`, the new descriptor close-on-exec.
UniqueFd cloexec_accept(int listener);

/// pipe(2) with both ends close-on-exec. 0, or -1 with errno.
int cloexec_pipe(int fds[2]);

/// socketpair(2) with both ends close-on-exec. 0, or -1 with errno.
int cloexec_socketpair(int domain, int type, int fds[2]);

/// send(2) that never raises SIGPIPE when the peer has gone (the call fails with EPIPE).
ssize_t send_no_sigpipe(int fd, const void* data, std::size_t size);

/// A close-on-exec handle on the folder `path` for the *at() calls and nothing else.
UniqueFd open_folder_handle(const std::filesystem::path& path);

/// A path that reaches `name` in the folder open as `dir_fd` (whose path is `dir`), short
/// enough for a Unix socket address when `dir / name` is not. Linux: through /proc/self/fd.
/// Portable: through a link to `dir` in a private folder under /tmp that this process makes
/// once and removes when it exits. `dir / name` itself when no shorter path can be made.
std::string short_path_in(const std::filesystem::path& dir, int dir_fd, std::string_view name);

/// Closes every descriptor from `low` up. Async-signal-safe: for a fork child.
void close_descriptors_from(int low) noexcept;

}  // namespace zefra::os
