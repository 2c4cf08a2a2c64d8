#pragma once
// Checks a downloaded archive against the SHA-256 its publisher puts beside it before
// anything unpacks or runs it. The checksum file is one line: 64 hex digits, two blanks and
// the file name, at the archive's address with ".sha256" appended.

#include <chrono>
#include <expected>
#include <optional>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"
#include "provision/curl_download.h"
#include "network/network_access.h"
#include "os/process/process.h"
#include "report/failure.h"
#include "report/reporter.h"
#include "report/steps.h"

namespace zefra {

/// Lower-case hex SHA-256 of the file's bytes, or the system's error text. Any thread.
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file);

/// The 64 hex digits (lower-cased) that open a checksum file's first line; an error when the
/// text does not have that form (a blank or the end must follow the digits).
std::expected<std::string, std::string> parse_sha256_line(std::string_view text);

/// Where the checksum of the archive at `archive_url` is published: the address with
/// ".sha256" appended to its path (before any query or fragment).
std::string sidecar_url(std::string_view archive_url);

/// The address `url` finally lands on after following its redirects, asked of curl with a
/// header-only request. Blocks the calling thread; curl's errors go to the log. A request that
/// timed out or stalled fails with kind Stalled, one that found no server with kind Network.
std::expected<std::string, report::Failure> resolve_final_url(
    const report::Reporter& report, const network::NetworkAccess& net, std::string_view url);

/// Fetches the checksum at `checksum_url` with curl and compares it with `archive`. On any
/// failure the archive is deleted and the error reads
/// "Checksum verification failed for {archive_url}: {why}", of kind Checksum when the archive
/// did not match (a checksum that could not be fetched is not an altered download; it keeps
/// curl's kind, e.g. Stalled). Either way the log gets one summary line: the address, the
/// size, `took` (how long the download lasted, when the caller measured it) and the verdict.
/// Blocks the calling thread.
std::expected<void, report::Failure> verify_download(
    const report::Reporter& report, const network::NetworkAccess& net,
    const std::filesystem::path& archive, std::string_view archive_url,
    std::string_view checksum_url, std::optional<std::chrono::milliseconds> took = std::nullopt);

/// The folder inside the runtime folder where the shell's downloads wait, partial ones
/// included, until they are unpacked: kept across attempts so that a download continues.
inline constexpr std::string_view kDownloadsDir = "downloads";

/// Where the checksum of a finished download is published, asked once the download is there
/// (a lookup may fail like any request, with its kind).
using ChecksumAddress = std::function<std::expected<std::string, report::Failure>()>;

/// curl_download, then verify_download against the checksum at `checksum_address()`. A
/// download that continued an earlier partial file and then does not match is fetched once
/// more from the start (the file on the server may have changed between the attempts) before
/// the mismatch counts. Blocks the calling thread.
std::expected<void, report::Failure> download_verified(const report::Reporter& report,
                                                       const network::NetworkAccess& net,
                                                       const std::string& url,
                                                       const std::filesystem::path& archive,
                                                       report::BarSpan span,
                                                       const ChecksumAddress& checksum_address);

}  // namespace zefra
