#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "network/network_access.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The uv to use: runtime_dir/uv, one found on the machine, or a verified download of
/// `download_url` unpacked into runtime_dir (reports Step::DownloadingUv when it downloads;
/// every request within `limits`).
std::expected<std::filesystem::path, report::Failure> ensure_uv(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    std::string_view download_url, const network::NetworkAccess& net);

}  // namespace zefra
