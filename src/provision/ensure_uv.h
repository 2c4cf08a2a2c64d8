#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/window_shell.h"

namespace zefra {

/// The uv to use: runtime_dir/uv, one found on the machine, or a verified download of
/// `download_url` unpacked into runtime_dir (reports step 12 when it downloads).
std::expected<std::filesystem::path, std::string> ensure_uv(
    const platform::AppHandle& app, const std::filesystem::path& runtime_dir,
    std::string_view download_url);

}  // namespace zefra
