#include <unistd.h>

#include "common/sync_fs.h"

namespace zefra {

int sync_file_system(int fd) { return ::syncfs(fd); }

}  // namespace zefra
