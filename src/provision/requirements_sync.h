#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "network/network_access.h"
#include "provision/tool_need.h"
#include "provision/torch_backend.h"
#include "report/reporter.h"

namespace zefra {

/// Whether the studio's requirements are to be installed on a runtime that is ready.
struct RequirementsNeed {
  bool install = false;
  /// The requirements file as read, recorded once its install succeeded.
  std::string text;
};

/// The one place that says whether the requirements changed: the build's requirements.txt
/// differs (after trimming) from the record of the last install. A file that is absent, no
/// regular file or too large to be one installs nothing. Looks only.
RequirementsNeed requirements_need(const std::filesystem::path& studio_dir,
                                   const std::filesystem::path& data_dir);

/// Installs the requirements `need` asks for with the uv `uv` names (provided first) and the
/// PyTorch choice `torch`, and records them. Best effort: every failure is dropped silently.
void sync_requirements(const report::Reporter& report, const RequirementsNeed& need,
                       const ToolNeed& uv, const TorchBackendChoice& torch,
                       const std::filesystem::path& runtime_dir,
                       const std::filesystem::path& interpreter,
                       const std::filesystem::path& studio_dir,
                       const std::filesystem::path& data_dir, std::string_view uv_url,
                       const network::NetworkAccess& net);

/// sync_requirements for what the need functions find now (the update supervisor's way).
void sync_requirements_if_needed(const report::Reporter& report,
                                 const std::filesystem::path& runtime_dir,
                                 const std::filesystem::path& interpreter,
                                 const std::filesystem::path& studio_dir,
                                 const std::filesystem::path& data_dir, std::string_view uv_url,
                                 const network::NetworkAccess& net);

}  // namespace zefra
