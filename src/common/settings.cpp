#include "common/settings.h"

namespace zefra::settings {

Downloads default_downloads() {
  const std::string ffmpeg_base =
      std::string(kFfmpegHost) + "/redirect/latest/" + std::string(kFfmpegPlatformPath) + "/";
  auto tool = [&](const char* name) {
    return FfmpegTool{name,
                      {ffmpeg_base + "snapshot/" + name + ".zip",
                       ffmpeg_base + "release/" + name + ".zip"}};
  };
  return Downloads{std::string(kUvReleasePath) + std::string(kUvArchiveName),
                   {tool("ffmpeg"), tool("ffprobe")}};
}

BootSettings default_boot_settings() {
  return BootSettings{Timings{}, default_downloads(), SpaceEstimates{}, DownloadLimits{}};
}

}  // namespace zefra::settings
