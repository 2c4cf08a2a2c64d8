#include "common/fs_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"

namespace zefra {
namespace fs = std::filesystem;

std::string os_error_text(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

bool is_regular_file_follow(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

bool is_directory_follow(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec));
}

bool exists_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

std::expected<void, int> read_pieces(int fd, const std::function<bool(std::string_view)>& take) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0 || !take(std::string_view(buf, static_cast<std::size_t>(n)))) return {};
  }
}

std::expected<std::string, std::string> read_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string out;
  const auto read = read_pieces(fd, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  ::close(fd);
  if (!read) return std::unexpected(os_error_text(read.error()));
  return out;
}

std::expected<std::string, std::string> read_utf8_file(const fs::path& p) {
  auto bytes = read_file(p);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return bytes;
}

std::expected<void, std::string> write_file(const fs::path& p, std::string_view bytes) {
  // What the shell writes is its user's alone (a new file; an existing one keeps its mode).
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

RemoveOnScopeExit::~RemoveOnScopeExit() {
  std::error_code ignored;
  fs::remove(path_, ignored);
}

}  // namespace zefra
