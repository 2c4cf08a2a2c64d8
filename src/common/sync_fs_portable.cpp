#include <unistd.h>

#include "common/sync_fs.h"

namespace zefra {

// No portable call names one file system: every one is flushed.
int sync_file_system(int) {
  ::sync();
  return 0;
}

}  // namespace zefra
