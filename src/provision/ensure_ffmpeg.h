#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/settings.h"
#include "network/network_access.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The private FFmpeg folder, nothing when the machine's own ffmpeg and ffprobe are used, or
/// an error. Downloads are verified against their published SHA-256 before unpacking. A tool
/// that could not be downloaded fails with kind FfmpegDownload (the machine's own FFmpeg would
/// do), unless the download found the disk full, the archive altered or the download stalled.
/// Every request stays within `limits`.
std::expected<std::optional<std::filesystem::path>, report::Failure> ensure_ffmpeg(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    const std::array<settings::FfmpegTool, 2>& tools, const network::NetworkAccess& net);

}  // namespace zefra
