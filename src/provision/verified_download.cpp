#include "provision/verified_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/fs_util.h"
#include "provision/run_captured.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// A checksum file is one short line; anything much longer is not one.
constexpr std::size_t kMaxChecksumFile = 64 * 1024;
// An address is short too.
constexpr std::size_t kMaxAddress = 64 * 1024;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string to_hex(const unsigned char* bytes, unsigned len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

// "12.3 s": from the archive's creation to its last write, the time curl spent receiving it;
// empty when the file system keeps no creation time.
std::string transfer_time(const fs::path& archive) {
  struct statx st{};
  if (::statx(AT_FDCWD, archive.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0 ||
      (st.stx_mask & STATX_BTIME) == 0) {
    return {};
  }
  const double secs = static_cast<double>(st.stx_mtime.tv_sec - st.stx_btime.tv_sec) +
                      (static_cast<double>(st.stx_mtime.tv_nsec) -
                       static_cast<double>(st.stx_btime.tv_nsec)) / 1e9;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", secs < 0 ? 0.0 : secs);
  return buf;
}

// The one line each download leaves in the log: address, size, time, checksum verdict.
std::string download_summary(std::string_view url, const fs::path& archive,
                             std::string_view verdict) {
  std::error_code ec;
  const auto bytes = fs::file_size(archive, ec);
  const std::string time = transfer_time(archive);
  return "Downloaded " + std::string(url) + ": " +
         (ec ? std::string("size unknown") : std::to_string(bytes) + " bytes") +
         (time.empty() ? std::string() : " in " + time) + ", checksum " + std::string(verdict);
}

}  // namespace

platform::Command curl_command(std::vector<std::string> args) {
  std::vector<std::string> all{"--proto", "=https", "--proto-redir", "=https"};
  all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return platform::make_command("curl", std::move(all));
}

std::expected<std::string, std::string> sha256_file_hex(const fs::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("SHA-256 is not available"));
  }
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) {
    return std::unexpected(std::string("SHA-256 is not available"));
  }
  return to_hex(digest, len);
}

std::expected<std::string, std::string> parse_sha256_line(std::string_view text) {
  if (text.size() < 64) return std::unexpected(std::string("not a SHA-256 checksum line"));
  std::string hex;
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = text[i];
    if (!is_hex(c)) return std::unexpected(std::string("not a SHA-256 checksum line"));
    hex.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (text.size() > 64 && text[64] != ' ' && text[64] != '\t' && text[64] != '\n' &&
      text[64] != '\r') {
    return std::unexpected(std::string("not a SHA-256 checksum line"));
  }
  return hex;
}

std::string sidecar_url(std::string_view archive_url) {
  const std::size_t tail = archive_url.find_first_of("?#");
  std::string out(archive_url.substr(0, tail));
  out += ".sha256";
  if (tail != std::string_view::npos) out += archive_url.substr(tail);
  return out;
}

std::expected<std::string, report::Failure> resolve_final_url(const report::Reporter& report,
                                                              std::string_view url) {
  platform::Command cmd =
      curl_command({"-fsSLI", "-o", "/dev/null", "-w", "%{url_effective}", std::string(url)});
  auto out = run_captured(report, std::move(cmd), kMaxAddress);
  if (!out) return std::unexpected(report::fail(out.error()));
  if (out->empty()) return std::unexpected(report::fail("curl reported no address"));
  return *out;
}

std::expected<void, report::Failure> verify_download(const report::Reporter& report,
                                                     const fs::path& archive,
                                                     std::string_view archive_url,
                                                     std::string_view checksum_url) {
  auto fail = [&](const std::string& why, report::FailureKind kind = report::FailureKind::Other)
      -> std::expected<void, report::Failure> {
    const bool altered = kind == report::FailureKind::Checksum;
    report.log(download_summary(archive_url, archive, altered ? "MISMATCH" : "not verified"));
    std::error_code ec;
    fs::remove(archive, ec);
    report::Failure failure =
        report::fail("Checksum verification failed for " + std::string(archive_url) + ": " + why);
    failure.kind = kind;
    return std::unexpected(std::move(failure));
  };
  platform::Command cmd = curl_command({"-fsSL", std::string(checksum_url)});
  auto text = run_captured(report, std::move(cmd), kMaxChecksumFile);
  if (!text) {
    return fail("checksum file " + std::string(checksum_url) + " could not be fetched (" +
                text.error() + ")");
  }
  auto expected = parse_sha256_line(*text);
  if (!expected) return fail("checksum file " + std::string(checksum_url) + " is malformed");
  auto actual = sha256_file_hex(archive);
  if (!actual) return fail("the archive could not be read (" + actual.error() + ")");
  if (*actual != *expected) {
    return fail("expected SHA-256 " + *expected + ", got " + *actual, report::FailureKind::Checksum);
  }
  report.log(download_summary(archive_url, archive, "verified (SHA-256 " + *actual + ")"));
  return {};
}

}  // namespace zefra
