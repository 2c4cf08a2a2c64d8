#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "network/network_access.h"
#include "provision/tool_need.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The one place that says what uv needs: runtime_dir/uv when it runs (`uv --version`), else
/// the machine's uv on the search path, else a download; a provisioned uv that cannot run is
/// listed as broken. Looks only; changes nothing.
ToolNeed uv_need(const std::filesystem::path& runtime_dir);

/// Acts on `need`: removes its broken files, then returns the uv it names, or downloads a
/// verified copy of `download_url` into runtime_dir (reports Step::DownloadingUv when it
/// downloads; every request within `net`'s limits).
std::expected<std::filesystem::path, report::Failure> provide_uv(
    const report::Reporter& report, const ToolNeed& need,
    const std::filesystem::path& runtime_dir, std::string_view download_url,
    const network::NetworkAccess& net);

/// provide_uv for what uv_need finds now.
std::expected<std::filesystem::path, report::Failure> ensure_uv(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    std::string_view download_url, const network::NetworkAccess& net);

}  // namespace zefra
