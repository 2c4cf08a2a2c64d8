#pragma once
// The ports the system hands out on its own: for an outgoing connection and for a bind to
// port 0. A port the studio keeps from launch to launch is chosen outside them, so no
// connection of another program takes it by chance. Read per system
// (ephemeral_ports_linux.cpp: /proc/sys/net/ipv4/ip_local_port_range; ephemeral_ports_macos.cpp:
// the net.inet.ip.portrange.first / last sysctls); the readings are judged by the pure
// functions below, which every system's tests run.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zefra::os {

/// Ports `first` to `last`, both included.
struct PortRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  bool contains(std::uint16_t port) const { return port >= first && port <= last; }
  friend bool operator==(const PortRange&, const PortRange&) = default;
};

/// The text of Linux's ip_local_port_range ("32768\t60999\n"); nullopt when it is not two
/// ports in order.
std::optional<PortRange> port_range_from_text(std::string_view text);

/// The two values macOS reports (net.inet.ip.portrange.first, .last); nullopt when they are
/// not ports in order.
std::optional<PortRange> port_range_from_values(long first, long last);

/// The system's range now; nullopt when it cannot be read. Any thread.
std::optional<PortRange> ephemeral_port_range();

}  // namespace zefra::os
