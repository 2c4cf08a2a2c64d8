// macOS: CommonCrypto, part of the system, so the shell ships no cryptography library.

#include <CommonCrypto/CommonDigest.h>

#include "common/fs_util.h"
#include "os/sha256.h"

namespace zefra::os {

std::expected<Sha256Digest, std::string> sha256_of_descriptor(int fd) {
  CC_SHA256_CTX ctx;
  CC_SHA256_Init(&ctx);
  const auto read = read_pieces(fd, [&](std::string_view piece) {
    CC_SHA256_Update(&ctx, piece.data(), static_cast<CC_LONG>(piece.size()));
    return true;
  });
  if (!read) return std::unexpected(os_error_text(read.error()));
  Sha256Digest digest{};
  static_assert(sizeof digest == CC_SHA256_DIGEST_LENGTH);
  CC_SHA256_Final(digest.data(), &ctx);
  return digest;
}

}  // namespace zefra::os
