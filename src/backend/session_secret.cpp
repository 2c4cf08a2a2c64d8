#include "backend/session_secret.h"

#include "os/random_bytes.h"
#include "report/secret_redaction.h"

namespace zefra {

namespace {
constexpr std::size_t kSecretBytes = 32;
}  // namespace

std::expected<std::string, report::Failure> new_session_secret() {
  auto bytes = os::random_bytes(kSecretBytes);
  if (!bytes) return std::unexpected(report::fail("No session secret: " + bytes.error()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  secret.reserve(2 * bytes->size());
  for (const unsigned char b : *bytes) {
    secret.push_back(kHex[b >> 4]);
    secret.push_back(kHex[b & 0xf]);
  }
  report::remember_secret(secret);
  return secret;
}

}  // namespace zefra
