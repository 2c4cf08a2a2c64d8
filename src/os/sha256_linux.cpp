// Linux: OpenSSL's digest interface.

#include <openssl/evp.h>

#include <memory>

#include "common/fs_util.h"
#include "os/sha256.h"

namespace zefra::os {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::expected<Sha256Digest, std::string> sha256_of_descriptor(int fd) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("SHA-256 is not available"));
  }
  bool updated = true;
  const auto read = read_pieces(fd, [&](std::string_view piece) {
    updated = EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) == 1;
    return updated;
  });
  if (!read) return std::unexpected(os_error_text(read.error()));
  if (!updated) return std::unexpected(std::string("SHA-256 is not available"));
  Sha256Digest digest{};
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size()) {
    return std::unexpected(std::string("SHA-256 is not available"));
  }
  return digest;
}

}  // namespace zefra::os
