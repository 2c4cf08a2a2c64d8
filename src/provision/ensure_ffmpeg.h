#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/settings.h"
#include "network/network_access.h"
#include "provision/tool_need.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The one place that says what FFmpeg needs: the provisioned folder when both tools there
/// run (`-version`), else the machine's own when both are on the search path, else a
/// download; provisioned tools that cannot run are listed as broken. Looks only.
ToolNeed ffmpeg_need(const std::filesystem::path& runtime_dir);

/// Acts on `need`: removes its broken files, then uses what it names or downloads both tools
/// (reports Step::DownloadingFfmpeg). Results as ensure_ffmpeg's.
std::expected<std::optional<std::filesystem::path>, report::Failure> provide_ffmpeg(
    const report::Reporter& report, const ToolNeed& need,
    const std::filesystem::path& runtime_dir, const std::array<settings::FfmpegTool, 2>& tools,
    const network::NetworkAccess& net);

/// provide_ffmpeg for what ffmpeg_need finds now: the private FFmpeg folder, nothing when the machine's own ffmpeg and ffprobe are used, or
/// an error. Downloads are verified against their published SHA-256 before unpacking. A tool
/// that could not be downloaded fails with kind FfmpegDownload (the machine's own FFmpeg would
/// do), unless the download found the disk full, the archive altered or the download stalled.
/// Every request stays within `limits`.
std::expected<std::optional<std::filesystem::path>, report::Failure> ensure_ffmpeg(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    const std::array<settings::FfmpegTool, 2>& tools, const network::NetworkAccess& net);

}  // namespace zefra
