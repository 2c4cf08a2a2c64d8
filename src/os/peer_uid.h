#pragma once
// Who is at the other end of a local socket. Per system: peer_uid_linux.cpp (SO_PEERCRED),
// peer_uid_macos.cpp (getpeereid); no call for it is common to both.

#include <sys/types.h>

#include <expected>

namespace zefra::os {

/// The user id of the process at the other end of the connected Unix socket `conn`; the error
/// is an errno value. Any thread.
std::expected<uid_t, int> peer_uid(int conn);

}  // namespace zefra::os
