#include "common/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs_util.h"
#include "common/text.h"

namespace zefra {

std::expected<std::string, std::string> read_regular_file_bounded(const std::filesystem::path& p,
                                                                  std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  auto fail = [fd](std::string why) -> std::expected<std::string, std::string> {
    ::close(fd);
    return std::unexpected(std::move(why));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > max_bytes) {
    return fail("larger than " + std::to_string(max_bytes) + " bytes");
  }
  std::string out;
  const auto read = read_pieces(fd, [&](std::string_view piece) {
    out.append(piece);
    // A file that grows while it is read is held to the same limit.
    return out.size() <= max_bytes;
  });
  if (!read) return fail(os_error_text(read.error()));
  if (out.size() > max_bytes) return fail("larger than " + std::to_string(max_bytes) + " bytes");
  ::close(fd);
  return out;
}

std::expected<std::string, std::string> read_utf8_file_bounded(const std::filesystem::path& p,
                                                               std::size_t max_bytes) {
  auto bytes = read_regular_file_bounded(p, max_bytes);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return bytes;
}

}  // namespace zefra
