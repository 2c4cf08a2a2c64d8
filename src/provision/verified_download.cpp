#include "provision/verified_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/fs_util.h"
#include "os/process/child_run.h"
#include "os/sha256.h"
#include "provision/curl_download.h"
#include "provision/run_logged.h"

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

// A small curl request run for its standard output (at most `max_bytes`), its standard error
// in the log. The error's text is run_logged's; its kind is curl's when its exit code says
// the cause (a stall, no server).
std::expected<std::string, report::Failure> curl_captured(const report::Reporter& report,
                                                          os::Command command,
                                                          std::size_t max_bytes) {
  command.stdout_mode = os::Stdio::Piped;
  command.stderr_mode = os::Stdio::Piped;
  os::ChildRunOptions options;
  options.out.capture_max = max_bytes;
  options.err = logged_stream(report);
  auto run = os::run_child(command, options);
  if (!run) return std::unexpected(report::fail(std::move(run.error().text)));
  if (!run->status.success()) {
    report::Failure failure = report::fail(command_exit_text(run->status));
    if (auto code = run->status.code()) {
      if (auto kind = kind_for_curl_exit(*code)) failure.kind = *kind;
    }
    return std::unexpected(std::move(failure));
  }
  return std::move(run->out);
}

// "12.3 s".
std::string seconds_text(std::chrono::milliseconds took) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(took.count()) / 1000.0);
  return buf;
}

// The one line each download leaves in the log: address, size, time, checksum verdict.
std::string download_summary(std::string_view url, const fs::path& archive,
                             std::optional<std::chrono::milliseconds> took,
                             std::string_view verdict) {
  std::error_code ec;
  const auto bytes = fs::file_size(archive, ec);
  const std::string time = took ? seconds_text(*took) : std::string();
  return "Downloaded " + std::string(url) + ": " +
         (ec ? std::string("size unknown") : std::to_string(bytes) + " bytes") +
         (time.empty() ? std::string() : " in " + time) + ", checksum " + std::string(verdict);
}

}  // namespace

std::expected<std::string, std::string> sha256_file_hex(const fs::path& file) {
  return os::sha256_file_hex(file);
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

std::expected<std::string, report::Failure> resolve_final_url(
    const report::Reporter& report, const network::NetworkAccess& net, std::string_view url) {
  os::Command cmd =
      curl_command(net, CurlRequest::Small, url,
                   {"-fsSLI", "-o", "/dev/null", "-w", "%{url_effective}", std::string(url)});
  auto out = curl_captured(report, std::move(cmd), kMaxAddress);
  if (!out) return std::unexpected(std::move(out.error()));
  if (out->empty()) return std::unexpected(report::fail("curl reported no address"));
  return *out;
}

std::expected<void, report::Failure> verify_download(const report::Reporter& report,
                                                     const network::NetworkAccess& net,
                                                     const fs::path& archive,
                                                     std::string_view archive_url,
                                                     std::string_view checksum_url,
                                                     std::optional<std::chrono::milliseconds> took) {
  auto fail = [&](const std::string& why, report::FailureKind kind = report::FailureKind::Other)
      -> std::expected<void, report::Failure> {
    const bool altered = kind == report::FailureKind::Checksum;
    report.log(
        download_summary(archive_url, archive, took, altered ? "MISMATCH" : "not verified"));
    std::error_code ec;
    fs::remove(archive, ec);
    report::Failure failure =
        report::fail("Checksum verification failed for " + std::string(archive_url) + ": " + why);
    failure.kind = kind;
    return std::unexpected(std::move(failure));
  };
  os::Command cmd =
      curl_command(net, CurlRequest::Small, checksum_url, {"-fsSL", std::string(checksum_url)});
  auto text = curl_captured(report, std::move(cmd), kMaxChecksumFile);
  if (!text) {
    return fail("checksum file " + std::string(checksum_url) + " could not be fetched (" +
                    text.error().text + ")",
                text.error().kind);
  }
  auto expected = parse_sha256_line(*text);
  if (!expected) return fail("checksum file " + std::string(checksum_url) + " is malformed");
  auto actual = sha256_file_hex(archive);
  if (!actual) return fail("the archive could not be read (" + actual.error() + ")");
  if (*actual != *expected) {
    return fail("expected SHA-256 " + *expected + ", got " + *actual, report::FailureKind::Checksum);
  }
  report.log(download_summary(archive_url, archive, took, "verified (SHA-256 " + *actual + ")"));
  return {};
}

std::expected<void, report::Failure> download_verified(const report::Reporter& report,
                                                       const network::NetworkAccess& net,
                                                       const std::string& url,
                                                       const fs::path& archive,
                                                       report::BarSpan span,
                                                       const ChecksumAddress& checksum_address) {
  for (int attempt = 0;; ++attempt) {
    const auto started = std::chrono::steady_clock::now();
    auto fetched = curl_download(report, net, url, archive, span);
    if (!fetched) return std::unexpected(fetched.error());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    auto checksum = checksum_address();
    if (!checksum) {
      std::error_code ec;
      fs::remove(archive, ec);
      report::Failure failure = report::fail("Checksum verification failed for " + url +
                                             ": the download address could not be resolved (" +
                                             checksum.error().text + ")");
      failure.kind = checksum.error().kind;
      return std::unexpected(std::move(failure));
    }
    auto verified = verify_download(report, net, archive, url, *checksum, took);
    if (verified || attempt > 0 || fetched->resumed_from == 0 ||
        verified.error().kind != report::FailureKind::Checksum) {
      return verified;
    }
    report.log("The continued download of " + url + " does not match its checksum; downloading it again from the start");
  }
}

}  // namespace zefra
