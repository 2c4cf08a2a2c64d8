#pragma once

#include <filesystem>
#include <string_view>

#include "common/settings.h"
#include "network/network_access.h"
#include "report/reporter.h"

namespace zefra {

/// Installs the build's requirements.txt when it differs (after trimming) from the record of
/// the last install. Best effort: every failure is dropped silently.
void sync_requirements_if_needed(const report::Reporter& report,
                                 const std::filesystem::path& runtime_dir,
                                 const std::filesystem::path& interpreter,
                                 const std::filesystem::path& studio_dir,
                                 const std::filesystem::path& data_dir, std::string_view uv_url,
                                 const network::NetworkAccess& net);

}  // namespace zefra
