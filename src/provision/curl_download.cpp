#include "provision/curl_download.h"

#include <sys/statvfs.h>

#include "provision/run_logged.h"
#include "provision/verified_download.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// Below this much free space a failed write is taken for a full disk even when the size of
// the download is unknown.
constexpr std::uint64_t kNearlyFull = 1u << 20;

report::DownloadProgress to_event(const CurlProgress& p) {
  return {p.received, p.total, p.speed};
}

std::optional<std::uint64_t> free_bytes_at(const fs::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace

std::optional<std::uint8_t> bar_position(BarSpan span, const CurlProgress& progress) {
  if (!progress.total || *progress.total == 0 || span.to < span.from) return std::nullopt;
  const std::uint64_t done = std::min(progress.received, *progress.total);
  const std::uint64_t width = span.to - span.from;
  return static_cast<std::uint8_t>(span.from + width * done / *progress.total);
}

CurlMeterReader::CurlMeterReader(const report::Reporter& report, BarSpan span,
                                 std::chrono::milliseconds min_interval)
    : report_(report), span_(span), min_interval_(min_interval) {}

std::string CurlMeterReader::feed(std::string_view piece) {
  CurlMeterPiece parsed = parse_curl_meter_piece(piece);
  if (parsed.progress) {
    const bool complete =
        parsed.progress->total && parsed.progress->received >= *parsed.progress->total;
    report(*parsed.progress, complete);
  }
  if (auto code = parse_curl_error_code(parsed.rest)) curl_error_ = code;
  return std::move(parsed.rest);
}

void CurlMeterReader::report(const CurlProgress& progress, bool force) {
  last_ = progress;
  const auto now = std::chrono::steady_clock::now();
  if (!force && last_sent_ && now - *last_sent_ < min_interval_) return;
  last_sent_ = now;
  report_.download(bar_position(span_, progress), to_event(progress));
}

std::optional<report::FailureKind> kind_for_curl_exit(int code) {
  switch (code) {
    case 5:   // could not resolve proxy
    case 6:   // could not resolve host
    case 7:   // failed to connect
    case 35:  // TLS connect error
    case 52:  // empty reply from server
    case 55:  // failure sending network data
    case 56:  // failure receiving network data
      return report::FailureKind::Network;
    case 28:  // operation timed out: connect time-out, low-speed limit or total time limit
      return report::FailureKind::Stalled;
    default:
      return std::nullopt;
  }
}

std::optional<DownloadCause> classify_download_failure(std::optional<int> curl_error,
                                                       std::optional<std::uint64_t> free_bytes,
                                                       const std::optional<CurlProgress>& last) {
  if (!curl_error) return std::nullopt;
  if (auto kind = kind_for_curl_exit(*curl_error)) return DownloadCause{*kind, std::nullopt};
  // 23: curl could not write what it received.
  if (*curl_error != 23 || !free_bytes) return std::nullopt;
  const std::optional<std::uint64_t> total = last ? last->total : std::nullopt;
  const std::uint64_t left = total && last ? *total - std::min(*total, last->received) : 0;
  if (*free_bytes < kNearlyFull || (total && *free_bytes < left)) {
    return DownloadCause{report::FailureKind::DiskFull, total};
  }
  return std::nullopt;
}

std::expected<void, report::Failure> curl_download(const report::Reporter& report,
                                                   const settings::DownloadLimits& limits,
                                                   const std::string& url, const fs::path& archive,
                                                   BarSpan span) {
  auto reader = std::make_shared<CurlMeterReader>(report, span);
  auto result = run_logged(report,
                           curl_command(limits, CurlRequest::Transfer,
                                        {"-fSL", url, "-o", archive.string()}),
                           [reader](std::string_view piece) { return reader->feed(piece); });
  if (result) return {};
  report::Failure failure = report::fail(result.error());
  // Only after an exit status were the reader threads joined; otherwise they may still run.
  if (!result.error().starts_with("Command exited with status ")) {
    return std::unexpected(std::move(failure));
  }
  if (auto cause = classify_download_failure(
          reader->curl_error(), free_bytes_at(archive.parent_path()), reader->last())) {
    failure.kind = cause->kind;
    failure.bytes_needed = cause->bytes_needed;
  }
  return std::unexpected(std::move(failure));
}

}  // namespace zefra
