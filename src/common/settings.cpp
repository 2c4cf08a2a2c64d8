#include "common/settings.h"

namespace zefra::settings {

std::string_view uv_archive_name(Host host) {
  const bool arm = host.arch == HostArch::Arm64;
  switch (host.os) {
    case HostOs::MacOS:
      return arm ? "uv-aarch64-apple-darwin.tar.gz" : "uv-x86_64-apple-darwin.tar.gz";
    case HostOs::Linux:
      break;
  }
  return arm ? "uv-aarch64-unknown-linux-gnu.tar.gz" : "uv-x86_64-unknown-linux-gnu.tar.gz";
}

std::string_view ffmpeg_platform_path(Host host) {
  const bool arm = host.arch == HostArch::Arm64;
  switch (host.os) {
    case HostOs::MacOS:
      return arm ? "macos/arm64" : "macos/amd64";
    case HostOs::Linux:
      break;
  }
  return arm ? "linux/arm64" : "linux/amd64";
}

Downloads downloads_for(Host host) {
  const std::string ffmpeg_base = std::string(kFfmpegHost) + "/redirect/latest/" +
                                  std::string(ffmpeg_platform_path(host)) + "/";
  auto tool = [&](const char* name) {
    return FfmpegTool{name,
                      {ffmpeg_base + "snapshot/" + name + ".zip",
                       ffmpeg_base + "release/" + name + ".zip"}};
  };
  return Downloads{std::string(kUvReleasePath) + std::string(uv_archive_name(host)),
                   {tool("ffmpeg"), tool("ffprobe")}};
}

Downloads default_downloads() { return downloads_for(current_host()); }

BootSettings default_boot_settings() {
  return BootSettings{Timings{}, default_downloads(), SpaceEstimates{}, DownloadLimits{}};
}

}  // namespace zefra::settings
