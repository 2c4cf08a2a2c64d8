#include "provision/curl_download.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>

#include "common/durable_write.h"
#include "provision/run_logged.h"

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

// Whole seconds, as every curl reads them whatever the locale's decimal mark; at least 1,
// since 0 would mean "no limit".
std::string whole_seconds(std::chrono::milliseconds span) {
  const auto s = std::chrono::ceil<std::chrono::seconds>(span).count();
  return std::to_string(std::max<std::int64_t>(s, 1));
}

}  // namespace

os::Command curl_command(const network::NetworkAccess& net, CurlRequest request,
                         std::string_view url, std::vector<std::string> args) {
  const settings::DownloadLimits& limits = net.limits;
  std::vector<std::string> all{"--proto",           "=https",
                               "--proto-redir",     "=https",
                               "--connect-timeout", whole_seconds(limits.connect_timeout),
                               "--speed-limit",     std::to_string(limits.low_speed_bytes),
                               "--speed-time",      whole_seconds(limits.low_speed_time)};
  if (request == CurlRequest::Small) {
    all.insert(all.end(), {"--max-time", whole_seconds(limits.small_request_timeout)});
  }
  all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  os::Command command = os::make_command("curl", std::move(all));
  network::apply_curl_network(command, net.network, url);
  return command;
}

std::optional<std::uint8_t> bar_position(BarSpan span, const CurlProgress& progress) {
  if (!progress.total || *progress.total == 0 || span.to < span.from) return std::nullopt;
  const std::uint64_t done = std::min(progress.received, *progress.total);
  const std::uint64_t width = span.to - span.from;
  return static_cast<std::uint8_t>(span.from + width * done / *progress.total);
}

CurlMeterReader::CurlMeterReader(const report::Reporter& report, BarSpan span,
                                 std::chrono::milliseconds min_interval,
                                 std::uint64_t resumed_from)
    : report_(report), span_(span), min_interval_(min_interval), resumed_from_(resumed_from) {}

std::string CurlMeterReader::feed(std::string_view piece) {
  CurlMeterPiece parsed = parse_curl_meter_piece(piece);
  if (parsed.progress) {
    const bool complete =
        parsed.progress->total && parsed.progress->received >= *parsed.progress->total;
    report(*parsed.progress, complete);
  }
  if (auto code = parse_curl_error_code(parsed.rest)) {
    curl_error_ = code;
    curl_message_ = parsed.rest;
  }
  return std::move(parsed.rest);
}

void CurlMeterReader::report(const CurlProgress& reading, bool force) {
  // A resumed transfer's meter counts from where it resumed; the bar counts the whole file.
  CurlProgress progress = reading;
  progress.received += resumed_from_;
  if (progress.total) *progress.total += resumed_from_;
  last_ = progress;
  const auto now = std::chrono::steady_clock::now();
  if (!force && last_sent_ && now - *last_sent_ < min_interval_) return;
  last_sent_ = now;
  report_.download(bar_position(span_, progress), to_event(progress));
}

std::optional<report::FailureKind> kind_for_curl_exit(int code) {
  switch (code) {
    case 35:  // TLS handshake failed (an inspecting proxy's certificate refused, often)
    case 58:  // problem with the local certificate
    case 60:  // the peer's certificate cannot be authenticated with the known authorities
    case 77:  // problem reading the certificate store
    case 83:  // the issuer check failed
    case 90:  // the pinned public key did not match
    case 91:  // invalid certificate status
      return report::FailureKind::Certificate;
    case 97:  // the proxy handshake failed
      return report::FailureKind::Proxy;
    case 5:   // could not resolve proxy
    case 6:   // could not resolve host
    case 7:   // failed to connect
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

std::optional<report::FailureKind> kind_for_curl_error(int code, std::string_view message) {
  // A proxy that wants credentials: curl says "407" for a tunnel (56) and for a plain request
  // that -f turned into an error (22).
  if ((code == 56 || code == 22) && message.find("407") != std::string_view::npos) {
    return report::FailureKind::Proxy;
  }
  if (code == 56 && message.find("from proxy") != std::string_view::npos) {
    return report::FailureKind::Proxy;
  }
  return kind_for_curl_exit(code);
}

std::optional<DownloadCause> classify_download_failure(std::optional<int> curl_error,
                                                       std::optional<std::uint64_t> free_bytes,
                                                       const std::optional<CurlProgress>& last,
                                                       std::string_view message) {
  if (!curl_error) return std::nullopt;
  if (auto kind = kind_for_curl_error(*curl_error, message); kind && *curl_error != 23) {
    return DownloadCause{*kind, std::nullopt};
  }
  // 23: curl could not write what it received.
  if (*curl_error != 23 || !free_bytes) return std::nullopt;
  const std::optional<std::uint64_t> total = last ? last->total : std::nullopt;
  const std::uint64_t left = total && last ? *total - std::min(*total, last->received) : 0;
  if (*free_bytes < kNearlyFull || (total && *free_bytes < left)) {
    return DownloadCause{report::FailureKind::DiskFull, total};
  }
  return std::nullopt;
}

fs::path partial_path(const fs::path& archive) { return archive.string() + ".part"; }

namespace {

// curl's codes that say the partial file cannot be continued: the server ignored the range
// (33), or answered it with an error such as 416 when the file changed or shrank (22).
bool resume_refused(std::optional<int> code) { return code == 33 || code == 22; }

struct Attempt {
  std::expected<void, CommandFailure> result;
  std::shared_ptr<CurlMeterReader> reader;
};

Attempt run_curl(const report::Reporter& report, const network::NetworkAccess& net, const std::string& url,
                 const fs::path& part, BarSpan span, std::uint64_t resumed_from) {
  auto reader = std::make_shared<CurlMeterReader>(report, span, std::chrono::milliseconds(200),
                                                  resumed_from);
  // "-C -": curl asks for the bytes after those the partial file already holds.
  auto result = run_logged(report,
                           curl_command(net, CurlRequest::Transfer, url,
                                        {"-fSL", "-C", "-", url, "-o", part.string()}),
                           [reader](std::string_view piece) { return reader->feed(piece); });
  return {std::move(result), std::move(reader)};
}

std::uint64_t size_of(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

std::expected<DownloadOutcome, report::Failure> curl_download(const report::Reporter& report,
                                                              const network::NetworkAccess& net,
                                                              const std::string& url,
                                                              const fs::path& archive,
                                                              BarSpan span) {
  const fs::path part = partial_path(archive);
  std::error_code ec;
  fs::remove(archive, ec);
  DownloadOutcome outcome;
  outcome.resumed_from = size_of(part);
  if (outcome.resumed_from > 0) {
    report.log("Resuming the download of " + url + " after " +
               std::to_string(outcome.resumed_from) + " bytes");
  }
  Attempt attempt = run_curl(report, net, url, part, span, outcome.resumed_from);
  if (!attempt.result && outcome.resumed_from > 0 &&
      attempt.result.error().kind == CommandFailureKind::Exited &&
      resume_refused(attempt.reader->curl_error())) {
    report.log("The server cannot continue the download of " + url + "; starting it over");
    fs::remove(part, ec);
    outcome.resumed_from = 0;
    attempt = run_curl(report, net, url, part, span, 0);
  }
  if (attempt.result) {
    if (auto r = rename_durable(part, archive); !r) {
      return std::unexpected(report::fail_os("Cannot keep the download " + archive.string(),
                                             r.error()));
    }
    return outcome;
  }
  report::Failure failure = report::fail(attempt.result.error().text);
  // Only after an exit status were the reader threads joined; otherwise they may still run.
  if (attempt.result.error().kind != CommandFailureKind::Exited) {
    return std::unexpected(std::move(failure));
  }
  const auto& reader = attempt.reader;
  if (auto cause = classify_download_failure(reader->curl_error(),
                                             free_bytes_at(archive.parent_path()), reader->last(),
                                             reader->curl_message())) {
    failure.kind = cause->kind;
    failure.bytes_needed = cause->bytes_needed;
  }
  // What arrived stays beside the archive for the next attempt to continue, unless the disk
  // is full: then it is the space the user is asked to free.
  if (failure.kind == report::FailureKind::DiskFull) fs::remove(part, ec);
  return std::unexpected(std::move(failure));
}

}  // namespace zefra
