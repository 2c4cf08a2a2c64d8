#pragma once
// Making a file's or a folder's written state durable. Linux: fsync. macOS: fsync stops at
// the drive's cache there, so F_FULLFSYNC asks the drive to write it out too. Any thread.

namespace zefra {

/// Flushes what was written through the open descriptor `fd` (a file or a folder) to storage.
/// 0, or -1 with errno.
int flush_to_storage(int fd);

}  // namespace zefra
