// macOS: the range is two integer sysctls (49152 to 65535 unless changed).

#include <sys/sysctl.h>
#include <sys/types.h>

#include "os/ephemeral_ports.h"

namespace zefra::os {

namespace {

std::optional<long> sysctl_int(const char* name) {
  int value = 0;
  size_t size = sizeof value;
  if (::sysctlbyname(name, &value, &size, nullptr, 0) != 0 || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<PortRange> ephemeral_port_range() {
  const auto first = sysctl_int("net.inet.ip.portrange.first");
  const auto last = sysctl_int("net.inet.ip.portrange.last");
  if (!first || !last) return std::nullopt;
  return port_range_from_values(*first, *last);
}

}  // namespace zefra::os
