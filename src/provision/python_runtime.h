#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "network/network_access.h"
#include "provision/tool_need.h"
#include "provision/torch_backend.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The one place that says whether the runtime is set up: marker and interpreter are both
/// regular files (following links).
bool is_runtime_ready(const std::filesystem::path& ready_marker,
                      const std::filesystem::path& interpreter);

/// First-launch provisioning: uv (as `uv` says), the 3.12 environment, PyTorch and the
/// build's requirements (both as `torch` chose), the requirements record and finally the
/// ready marker, reporting each step.
std::expected<void, report::Failure> provision_python_runtime(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    const std::filesystem::path& venv_dir, const std::filesystem::path& interpreter,
    const std::filesystem::path& studio_dir, const std::filesystem::path& data_dir,
    const std::filesystem::path& ready_marker, const ToolNeed& uv,
    const TorchBackendChoice& torch, std::string_view uv_url, const network::NetworkAccess& net);

/// The same for what uv_need finds now and the PyTorch choice for that uv (a runtime repair's
/// way).
std::expected<void, report::Failure> provision_python_runtime(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    const std::filesystem::path& venv_dir, const std::filesystem::path& interpreter,
    const std::filesystem::path& studio_dir, const std::filesystem::path& data_dir,
    const std::filesystem::path& ready_marker, std::string_view uv_url,
    const network::NetworkAccess& net);

}  // namespace zefra
