#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/settings.h"
#include "platform/window_shell.h"

namespace zefra {

/// The private FFmpeg folder, nothing when the machine's own ffmpeg and ffprobe are used, or
/// an error. Downloads are verified against their published SHA-256 before unpacking.
std::expected<std::optional<std::filesystem::path>, std::string> ensure_ffmpeg(
    const platform::AppHandle& app, const std::filesystem::path& runtime_dir,
    const std::array<settings::FfmpegTool, 2>& tools);

}  // namespace zefra
