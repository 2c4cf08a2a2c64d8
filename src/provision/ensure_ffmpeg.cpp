#include "provision/ensure_ffmpeg.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "common/fs_util.h"
#include "provision/curl_download.h"
#include "provision/find_in_path.h"
#include "provision/run_logged.h"
#include "provision/tool_install.h"
#include "provision/verified_download.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotInstalled =
    "FFmpeg could not be installed automatically. Please install FFmpeg (brew install ffmpeg "
    "/ winget install Tolmar.FFmpeg) and retry.";

const std::vector<std::string> kToolCheck = {"-version"};
// The two programs the studio runs, provisioned together in runtime/ffmpeg.
constexpr std::array<std::string_view, 2> kToolNames{"ffmpeg", "ffprobe"};

// The downloads share the bar from this step to the backend launch, one part per tool.
BarSpan tool_span(std::size_t index, std::size_t count) {
  const BarSpan kFfmpegBar = report::step_span(report::Step::DownloadingFfmpeg);
  const unsigned width = kFfmpegBar.to - kFfmpegBar.from;
  return BarSpan{static_cast<std::uint8_t>(kFfmpegBar.from + width * index / count),
                 static_cast<std::uint8_t>(kFfmpegBar.from + width * (index + 1) / count)};
}

// Downloads `url` to `archive` and checks it. The server's addresses are redirects to an
// immutable build folder, which is where the checksum is published, so the redirect is
// resolved first to find it.
std::expected<void, report::Failure> fetch_verified(const report::Reporter& report,
                                                    const network::NetworkAccess& net,
                                                    const std::string& url,
                                                    const fs::path& archive, BarSpan span) {
  return download_verified(report, net, url, archive, span,
                           [&]() -> std::expected<std::string, report::Failure> {
                             auto final_url = resolve_final_url(report, net, url);
                             if (!final_url) return std::unexpected(final_url.error());
                             return sidecar_url(*final_url);
                           });
}

// One tool: downloaded (first address that works, moving the bar within `span`) and
// unpacked into `staging`, checked there, then renamed into `ffmpeg_dir`.
std::expected<void, report::Failure> install_tool(const report::Reporter& report,
                                              const settings::FfmpegTool& tool,
                                              const fs::path& staging, const fs::path& ffmpeg_dir,
                                              BarSpan span,
                                              const network::NetworkAccess& net) {
  const fs::path archive = staging.parent_path() / kDownloadsDir / (tool.name + ".zip");
  const fs::path unpacked = staging / "unpacked";
  report::Failure last_error;
  bool fetched = false;
  std::error_code ec;
  for (const auto& url : tool.urls) {
    if (auto r = fetch_verified(report, net, network::download_address(net.network, url), archive, span);
        r) {
      fetched = true;
      break;
    } else {
      last_error = r.error();
    }
  }
  if (!fetched) {
    // A full disk, an altered download and a stalled one have advice of their own; for
    // anything else the machine's own FFmpeg is the way out.
    if (last_error.kind != report::FailureKind::DiskFull &&
        last_error.kind != report::FailureKind::Checksum &&
        last_error.kind != report::FailureKind::Stalled) {
      last_error.kind = report::FailureKind::FfmpegDownload;
    }
    return std::unexpected(with_context("Failed to download " + tool.name, std::move(last_error)));
  }

  // A verified archive has served once it was unpacked, whatever came of that; only a partial
  // one is kept for the next attempt.
  const RemoveOnScopeExit remove_archive(archive);
  if (auto r = run_logged(report, os::make_command(
                                      "unzip", {"-o", archive.string(), "-d", unpacked.string()}));
      !r) {
    return std::unexpected(report::fail(r.error().text));
  }
  const fs::path program = unpacked / tool.name;
  (void)run_logged(report, os::make_command("chmod", {"+x", program.string()}));
  if (auto r = check_tool(program, kToolCheck); !r) {
    report.log("The downloaded " + tool.name + " cannot be used: " + r.error());
    return std::unexpected(report::fail(std::string(kNotInstalled)));
  }
  if (auto r = install_into_place(program, ffmpeg_dir / tool.name); !r) {
    return std::unexpected(report::fail_os("Cannot install " + tool.name, r.error()));
  }
  return {};
}

}  // namespace

ToolNeed ffmpeg_need(const fs::path& runtime_dir) {
  ToolNeed need;
  const fs::path ffmpeg_dir = runtime_dir / "ffmpeg";
  // One provisioned tool alone is no install: both are downloaded again.
  if (std::all_of(kToolNames.begin(), kToolNames.end(), [&](std::string_view name) {
        return is_regular_file_follow(ffmpeg_dir / name);
      })) {
    for (std::string_view name : kToolNames) {
      const fs::path program = ffmpeg_dir / name;
      if (auto works = check_tool(program, kToolCheck); !works) {
        need.broken.push_back(BrokenTool{program, works.error()});
      }
    }
    if (need.broken.empty()) return ToolNeed{ToolSource::Provisioned, ffmpeg_dir, {}};
  }
  if (std::all_of(kToolNames.begin(), kToolNames.end(),
                  [](std::string_view name) { return find_in_path(name).has_value(); })) {
    need.source = ToolSource::Machine;
  }
  return need;
}

std::expected<std::optional<fs::path>, report::Failure> provide_ffmpeg(
    const report::Reporter& report, const ToolNeed& need, const fs::path& runtime_dir,
    const std::array<settings::FfmpegTool, 2>& tools, const network::NetworkAccess& net) {
  for (const auto& broken : need.broken) {
    // A file left by an interrupted or damaged install would fail the studio on every
    // launch; it goes, and FFmpeg is provisioned again below.
    report.log("The provisioned " + broken.file.filename().string() + " cannot run (" +
               broken.why + "); removing it and installing it again...");
    std::error_code ec;
    fs::remove(broken.file, ec);
  }
  if (need.source == ToolSource::Provisioned) return need.path;
  if (need.source == ToolSource::Machine) return std::optional<fs::path>{};

  const fs::path ffmpeg_dir = runtime_dir / "ffmpeg";
  report.step(report::Step::DownloadingFfmpeg);
  std::error_code ec;
  fs::create_directories(ffmpeg_dir, ec);
  if (ec) return std::unexpected(report::fail_os("mkdir ffmpeg failed", ec));

  remove_stale_staging(runtime_dir, "ffmpeg");
  fs::create_directories(runtime_dir / kDownloadsDir, ec);
  // Only when empty: a partial download waits there for the next attempt.
  const RemoveOnScopeExit remove_downloads(runtime_dir / kDownloadsDir);
  for (std::size_t index = 0; index < tools.size(); ++index) {
    auto staging = make_staging_dir(runtime_dir, "ffmpeg");
    if (!staging) return std::unexpected(staging.error());
    auto installed =
        install_tool(report, tools[index], *staging, ffmpeg_dir,
                                  tool_span(index, tools.size()), net);
    fs::remove_all(*staging, ec);
    if (!installed) return std::unexpected(installed.error());
  }
  return ffmpeg_dir;
}

std::expected<std::optional<fs::path>, report::Failure> ensure_ffmpeg(
    const report::Reporter& report, const fs::path& runtime_dir,
    const std::array<settings::FfmpegTool, 2>& tools, const network::NetworkAccess& net) {
  return provide_ffmpeg(report, ffmpeg_need(runtime_dir), runtime_dir, tools, net);
}

}  // namespace zefra
