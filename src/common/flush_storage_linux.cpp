// Linux: fsync reaches the storage (the kernel sends the drive its cache flush).

#include <unistd.h>

#include "common/flush_storage.h"

namespace zefra {

int flush_to_storage(int fd) { return ::fsync(fd); }

}  // namespace zefra
