#include <sys/sysctl.h>
#include <sys/types.h>

#include "os/host_facts.h"

namespace zefra::os {

bool running_translated() {
  // 1 under Rosetta, 0 natively; the name is unknown (ENOENT) on systems without Rosetta.
  int translated = 0;
  std::size_t size = sizeof translated;
  if (::sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0) != 0) return false;
  return translated == 1;
}

std::string system_version() {
  char text[64] = {};
  std::size_t size = sizeof text;
  if (::sysctlbyname("kern.osproductversion", text, &size, nullptr, 0) != 0) return {};
  return std::string(text);
}

}  // namespace zefra::os
