#pragma once
// Flushing a whole file system. Linux flushes just the one holding a descriptor (syncfs);
// the portable form (macOS, and Linux built with ZEFRA_POSIX_FALLBACKS) flushes them all.

namespace zefra {

/// Flushes what was written to the file system holding the open descriptor `fd`. 0, or -1
/// with errno.
int sync_file_system(int fd);

}  // namespace zefra
