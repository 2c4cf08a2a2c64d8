// macOS: F_FULLFSYNC, and fsync where the file system cannot do that (network and some
// external volumes answer ENOTSUP or EINVAL).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/flush_storage.h"

namespace zefra {

int flush_to_storage(int fd) {
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return -1;
  return ::fsync(fd);
}

}  // namespace zefra
