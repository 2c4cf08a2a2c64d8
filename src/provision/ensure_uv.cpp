#include "provision/ensure_uv.h"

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
const std::vector<std::string> kUvCheck = {"--version"};

// Downloads, verifies and unpacks uv into `staging`, checks it runs, then moves it into the
// runtime folder: uvx and the rest first, uv last, since uv's presence is what later launches
// go by.
std::expected<fs::path, report::Failure> install_uv(const report::Reporter& report,
                                                    const fs::path& runtime_dir,
                                                    const fs::path& staging,
                                                    const std::string& url,
                                                    const network::NetworkAccess& net) {
  std::error_code ec;
  const fs::path archive = runtime_dir / kDownloadsDir / "uv.tar.gz";
  const fs::path unpacked = staging / "unpacked";
  // The download fills the bar from this step to the next (creating the environment); tar
  // only ever sees an archive whose checksum matched the published one.
  if (auto r = download_verified(report, net, url, archive,
                                 report::step_span(report::Step::DownloadingUv),
                                 [&]() -> std::expected<std::string, report::Failure> {
                                   return sidecar_url(url);
                                 });
      !r) {
    return std::unexpected(r.error());
  }
  // A verified archive has served once it was unpacked, whatever came of that; only a partial
  // one is kept for the next attempt.
  const RemoveOnScopeExit remove_archive(archive);
  fs::create_directory(unpacked, ec);
  if (ec) return std::unexpected(report::fail_os("mkdir staging failed", ec));
  if (auto r = run_logged(
          report, os::make_command("tar", {"-xzf", archive.string(), "--strip-components=1",
                                              "-C", unpacked.string()}));
      !r) {
    return std::unexpected(report::fail(r.error().text));
  }
  if (!is_regular_file_follow(unpacked / "uv")) {
    return std::unexpected(report::fail("uv binary was not found after extraction"));
  }
  // What the archive held, listed before the check runs anything there.
  std::vector<fs::path> others;
  for (const auto& entry : fs::directory_iterator(unpacked, ec)) {
    if (entry.path().filename() != "uv") others.push_back(entry.path());
  }
  if (auto r = check_tool(unpacked / "uv", kUvCheck); !r) {
    return std::unexpected(report::fail("The downloaded uv cannot run: " + r.error()));
  }
  for (const auto& file : others) {
    if (auto r = install_into_place(file, runtime_dir / file.filename()); !r) {
      return std::unexpected(
          report::fail_os("Cannot install " + file.filename().string(), r.error()));
    }
  }
  if (auto r = install_into_place(unpacked / "uv", runtime_dir / "uv"); !r) {
    return std::unexpected(report::fail_os("Cannot install uv", r.error()));
  }
  return runtime_dir / "uv";
}

}  // namespace

ToolNeed uv_need(const fs::path& runtime_dir) {
  ToolNeed need;
  const fs::path local = runtime_dir / "uv";
  if (is_regular_file_follow(local)) {
    auto works = check_tool(local, kUvCheck);
    if (works) return ToolNeed{ToolSource::Provisioned, local, {}};
    need.broken.push_back(BrokenTool{local, works.error()});
  }
  if (auto found = find_in_path("uv")) {
    need.source = ToolSource::Machine;
    need.path = *found;
  }
  return need;
}

std::expected<fs::path, report::Failure> provide_uv(const report::Reporter& report,
                                                    const ToolNeed& need,
                                                    const fs::path& runtime_dir,
                                                    std::string_view download_url,
                                                    const network::NetworkAccess& net) {
  for (const auto& broken : need.broken) {
    // A file left by an interrupted or damaged install would fail every launch; it goes,
    // and uv is provisioned again below.
    report.log("The provisioned uv cannot run (" + broken.why +
               "); removing it and installing it again...");
    std::error_code ec;
    fs::remove(broken.file, ec);
  }
  if (need.source != ToolSource::Download) return need.path;

  report.step(report::Step::DownloadingUv);
  std::error_code ec;
  fs::create_directories(runtime_dir, ec);
  if (ec) return std::unexpected(report::fail_os("mkdir runtime failed", ec));

  remove_stale_staging(runtime_dir, "uv");
  auto staging = make_staging_dir(runtime_dir, "uv");
  if (!staging) return std::unexpected(staging.error());
  fs::create_directories(runtime_dir / kDownloadsDir, ec);
  auto installed = install_uv(report, runtime_dir, *staging,
                              network::download_address(net.network, download_url), net);
  fs::remove_all(*staging, ec);
  fs::remove(runtime_dir / kDownloadsDir, ec);  // only when empty: no partial download waits
  return installed;
}

std::expected<fs::path, report::Failure> ensure_uv(const report::Reporter& report,
                                                   const fs::path& runtime_dir,
                                                   std::string_view download_url,
                                                   const network::NetworkAccess& net) {
  return provide_uv(report, uv_need(runtime_dir), runtime_dir, download_url, net);
}

}  // namespace zefra
