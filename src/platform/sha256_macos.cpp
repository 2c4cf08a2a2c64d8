// macOS: CommonCrypto, part of the system, so the shell ships no cryptography library.

#include <CommonCrypto/CommonDigest.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs_util.h"
#include "platform/sha256.h"

namespace zefra::platform {

std::expected<Sha256Digest, std::string> sha256_of_descriptor(int fd) {
  CC_SHA256_CTX ctx;
  CC_SHA256_Init(&ctx);
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) break;
    CC_SHA256_Update(&ctx, buf, static_cast<CC_LONG>(n));
  }
  Sha256Digest digest{};
  static_assert(sizeof digest == CC_SHA256_DIGEST_LENGTH);
  CC_SHA256_Final(digest.data(), &ctx);
  return digest;
}

}  // namespace zefra::platform
