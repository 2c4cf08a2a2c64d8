#pragma once
// A download of the shell's own (uv, FFmpeg, ffprobe) with curl, its progress meter turned
// into progress events that move the bar within the step's share of it; and the curl command
// every request of the shell's is built from.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "common/settings.h"
#include "network/network_access.h"
#include "os/process/process.h"
#include "provision/curl_progress.h"
#include "report/failure.h"
#include "report/reporter.h"
#include "report/steps.h"

namespace zefra {

using report::BarSpan;

/// What made a download fail, when that is known: its kind and, for a full disk, the size of
/// the download.
struct DownloadCause {
  report::FailureKind kind;
  std::optional<std::uint64_t> bytes_needed;
};

/// Stalled for curl's "operation timed out" (28: the connect time-out, the low-speed limit or
/// the total time limit ended the request); network trouble for "could not resolve
/// proxy/host", "could not connect", TLS handshake, empty reply, send and receive errors;
/// nothing for other codes.
std::optional<report::FailureKind> kind_for_curl_exit(int code);
/// kind_for_curl_exit, and Proxy for a proxy that asked for credentials (407) or refused, as
/// curl's error `message` tells.
std::optional<report::FailureKind> kind_for_curl_error(int code, std::string_view message);

/// How long a curl request may take as a whole.
enum class CurlRequest {
  Transfer,  // a download of any size: ended only when it stalls (see DownloadLimits)
  Small,     // a checksum file or a header-only request: ended past the small-request limit too
};

/// A curl command for `args` that refuses any protocol but https, for the first request and
/// every redirect: the archive and its checksum come from the same servers, so a downgrade
/// to plain http would let a network attacker replace both. Every request gets the connect
/// time-out and the low-speed limit of `limits`, a Small one the total time limit as well, so
/// that a server that stops sending ends the request (curl's code 28) instead of hanging it.
/// The request for `url` goes through the network `net` gives it (proxy, certificates), set
/// in curl's environment so that no password shows on a command line.
os::Command curl_command(const network::NetworkAccess& net, CurlRequest request,
                         std::string_view url, std::vector<std::string> args);

/// Where on the bar `progress` puts a download of `span`; nothing while the total is unknown.
std::optional<std::uint8_t> bar_position(BarSpan span, const CurlProgress& progress);

/// Turns curl's standard error into progress events and log lines. Events are throttled to
/// one per `min_interval`; a download's last reading always goes out. Fed from one reader
/// thread; read by the caller after the command has ended.
class CurlMeterReader {
 public:
  /// `resumed_from`: the bytes a resumed transfer already had, added to every reading.
  CurlMeterReader(const report::Reporter& report, BarSpan span,
                  std::chrono::milliseconds min_interval = std::chrono::milliseconds(200),
                  std::uint64_t resumed_from = 0);

  /// One piece of output (a line, or text a carriage return ended); returns what to log.
  std::string feed(std::string_view piece);

  const std::optional<CurlProgress>& last() const { return last_; }
  std::optional<int> curl_error() const { return curl_error_; }
  /// The line that carried the error code ("curl: (56) CONNECT tunnel failed, response 407").
  const std::string& curl_message() const { return curl_message_; }

 private:
  void report(const CurlProgress& progress, bool force);

  const report::Reporter& report_;
  BarSpan span_;
  std::chrono::milliseconds min_interval_;
  std::optional<std::chrono::steady_clock::time_point> last_sent_;
  std::optional<CurlProgress> last_;
  std::optional<int> curl_error_;
  std::string curl_message_;
  std::uint64_t resumed_from_ = 0;
};

/// The kind of a failed download from curl's error code and, for a write error, the free
/// space left where the archive goes (a write error with room left is not a full disk).
std::optional<DownloadCause> classify_download_failure(std::optional<int> curl_error,
                                                     std::optional<std::uint64_t> free_bytes,
                                                     const std::optional<CurlProgress>& last,
                                                     std::string_view message = {});

/// Where a download to `archive` gathers its bytes until it is complete: "<archive>.part".
std::filesystem::path partial_path(const std::filesystem::path& archive);

struct DownloadOutcome {
  /// The bytes a partial file of an earlier attempt held, which were not asked for again.
  std::uint64_t resumed_from = 0;
};

/// Runs "curl -fSL -C - <url> -o <archive>.part" (https only, within the limits and through the
/// network of `net`, see curl_command) through run_logged with the meter read into progress
/// events within `span`, and renames the finished file to `archive`. A partial file an earlier
/// attempt left is continued with a range request; a server that cannot continue it (no range
/// support, a changed file) gets the download started over at once. A failed download leaves
/// its partial file for the next attempt (not after a full disk). The error's text is
/// run_logged's, unchanged; its kind says the cause when that is known (Stalled for a download
/// that stopped receiving, Certificate, Proxy). Blocks the calling thread.
std::expected<DownloadOutcome, report::Failure> curl_download(const report::Reporter& report,
                                                   const network::NetworkAccess& net,
                                                   const std::string& url,
                                                   const std::filesystem::path& archive,
                                                   BarSpan span);

}  // namespace zefra
