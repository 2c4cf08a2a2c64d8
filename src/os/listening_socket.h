#pragma once
// Who listens on a loopback TCP port. A successful connect only says that somebody does;
// readiness of the backend needs the listener to be the backend (or a process it started).
// Implemented per system.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zefra::os {

enum class PortListener {
  None,     // nobody listens on the port
  InTree,   // a process of the given tree holds the listening socket
  Foreign,  // somebody else does (or the holder could not be seen)
};

/// Who listens on TCP `port` (any local address, IPv4 or IPv6), judged against the process
/// tree rooted at `root` (nullopt: no tree, so any listener is foreign).
PortListener port_listener(std::uint16_t port, std::optional<pid_t> root);

/// The process holding the listening socket of `port`, as "name (pid N)", when the system
/// lets us see it; empty otherwise.
std::string port_holder(std::uint16_t port);

}  // namespace zefra::os
