#include "provision/ensure_uv.h"

#include <system_error>

#include "common/fs_util.h"
#include "provision/curl_download.h"
#include "provision/find_in_path.h"
#include "provision/run_logged.h"
#include "provision/verified_download.h"
#include "shell/boot_event.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {
// The download fills the bar from this step to the next (creating the environment).
constexpr BarSpan kUvBar{12, 24};
}  // namespace

std::expected<fs::path, std::string> ensure_uv(const platform::AppHandle& app,
                                               const fs::path& runtime_dir,
                                               std::string_view download_url) {
  const fs::path local = runtime_dir / "uv";
  if (is_regular_file_follow(local)) return local;
  if (auto found = find_in_path("uv")) return *found;

  emit_step(app, 12, "Downloading portable Python manager (uv)...");
  std::error_code ec;
  fs::create_directories(runtime_dir, ec);
  if (ec) return std::unexpected("mkdir runtime failed: " + os_error_text(ec));

  const fs::path archive = runtime_dir / "uv.tar.gz";
  const std::string url(download_url);
  if (auto r = curl_download(app, url, archive, kUvBar); !r) {
    return std::unexpected(r.error());
  }
  // tar only ever sees an archive whose checksum matched the published one.
  if (auto r = verify_download(app, archive, url, sidecar_url(url)); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = run_logged(
          app, platform::make_command("tar", {"-xzf", archive.string(), "--strip-components=1",
                                              "-C", runtime_dir.string()}));
      !r) {
    return std::unexpected(r.error());
  }
  fs::remove(archive, ec);

  if (is_regular_file_follow(local)) return local;
  return std::unexpected(std::string("uv binary was not found after extraction"));
}

}  // namespace zefra
