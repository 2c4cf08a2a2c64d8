// Linux: getrandom(2) from the kernel's generator; it blocks only before the generator is
// seeded at boot, and a signal may cut a request short.

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "os/random_bytes.h"

namespace zefra::os {

std::expected<std::string, std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("getrandom failed: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace zefra::os
