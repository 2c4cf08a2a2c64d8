#include "os/sha256.h"

#include <fcntl.h>

#include <cerrno>

#include "common/fs_util.h"
#include "os/process/process.h"

namespace zefra::os {

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  auto digest = sha256_of_descriptor(fd.get());
  if (!digest) return std::unexpected(digest.error());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest->size() * 2);
  for (const std::uint8_t byte : *digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace zefra::os
