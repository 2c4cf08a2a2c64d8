#include "provision/verified_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/fs_util.h"
#include "platform/sha256.h"
#include "provision/run_captured.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// A checksum file is one short line; anything much longer is not one.
constexpr std::size_t kMaxChecksumFile = 64 * 1024;
// An address is short too.
constexpr std::size_t kMaxAddress = 64 * 1024;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

platform::Command curl_command(std::vector<std::string> args) {
  std::vector<std::string> all{"--proto", "=https", "--proto-redir", "=https"};
  all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return platform::make_command("curl", std::move(all));
}

std::expected<std::string, std::string> sha256_file_hex(const fs::path& file) {
  return platform::sha256_file_hex(file);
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
  return {};
}

}  // namespace zefra
