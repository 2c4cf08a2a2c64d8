// macOS: arc4random_buf, the system's generator; it never fails.

#include <stdlib.h>

#include "os/random_bytes.h"

namespace zefra::os {

std::expected<std::string, std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  ::arc4random_buf(bytes.data(), count);
  return bytes;
}

}  // namespace zefra::os
