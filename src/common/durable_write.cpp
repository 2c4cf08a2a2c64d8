#include "common/durable_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/flush_storage.h"
#include "common/fs_util.h"
#include "common/sync_fs.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<void, std::error_code> fsync_dir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const int rc = flush_to_storage(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; that is no reason to fail the write.
  if (rc != 0 && err != EINVAL && err != EROFS) return std::unexpected(std::error_code(err, std::generic_category()));
  return {};
}

std::expected<void, std::error_code> write_file_durable(const fs::path& p, std::string_view bytes,
                                                        FileAccess access) {
  const fs::path tmp = p.string() + ".tmp-" + std::to_string(::getpid());
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
  if (access == FileAccess::OwnerOnly) {
    // A leftover temporary file would keep its wider mode: it goes, and the new one is made
    // afresh with the owner's bits only.
    ::unlink(tmp.c_str());
    flags |= O_EXCL;
  }
  const int fd = ::open(tmp.c_str(), flags, access == FileAccess::OwnerOnly ? 0600 : 0666);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  auto fail = [&](int err) -> std::expected<void, std::error_code> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::error_code(err, std::generic_category()));
  };
  if (auto w = write_all(fd, bytes); !w) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return w;
  }
  if (flush_to_storage(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), p.c_str()) != 0) return fail(errno);
  return fsync_dir(folder_of(p));
}

std::expected<void, std::error_code> sync_filesystem_of(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const int rc = sync_file_system(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(std::error_code(err, std::generic_category()));
  return {};
}

std::expected<void, std::error_code> rename_durable(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const fs::path a = folder_of(from);
  const fs::path b = folder_of(to);
  if (auto r = fsync_dir(b); !r) return r;
  if (a != b) return fsync_dir(a);
  return {};
}

}  // namespace zefra
