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

/// Marker and interpreter are both regular files (following links).
bool is_runtime_ready(const std::filesystem::path& ready_marker,
                      const std::filesystem::path& interpreter);

/// First-launch provisioning: uv, the 3.12 environment, PyTorch, the build's requirements,
/// the requirements record and finally the ready marker, reporting each step.
std::expected<void, report::Failure> provision_python_runtime(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    const std::filesystem::path& venv_dir, const std::filesystem::path& interpreter,
    const std::filesystem::path& studio_dir, const std::filesystem::path& data_dir,
    const std::filesystem::path& ready_marker, std::string_view uv_url,
    const network::NetworkAccess& net);

}  // namespace zefra
