// Linux: one file of the proc file system holds both ends of the range.

#include <fstream>
#include <iterator>
#include <string>

#include "os/ephemeral_ports.h"

namespace zefra::os {

std::optional<PortRange> ephemeral_port_range() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return port_range_from_text(text);
}

}  // namespace zefra::os
