#pragma once
// A private interpreter that cannot run (a truncated file, a broken library) makes the
// backend fail the same way on every launch although the ready marker is there. Checked only
// after a backend start failed, never on the way to a normal start.

#include <expected>
#include <filesystem>
#include <string>

#include "common/settings.h"
#include "network/network_access.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// Paths of the private runtime, as the boot run uses them.
struct RuntimePaths {
  std::filesystem::path runtime_dir, venv_dir, interpreter, data_dir, ready_marker;
};

/// Success when `interpreter -c ''` runs within the quick-check deadline; else why not.
std::expected<void, std::string> check_interpreter(const std::filesystem::path& interpreter);

/// Says in the log why the runtime is set up again, withdraws the ready marker (durably, so
/// a launch killed meanwhile provisions again too) and provisions the runtime for
/// `studio_dir`. Provisioning's error, if any.
std::expected<void, report::Failure> reprovision_runtime(const report::Reporter& report,
                                                     const RuntimePaths& paths,
                                                     const std::filesystem::path& studio_dir,
                                                     std::string_view uv_url,
                                                     const network::NetworkAccess& net,
                                                     std::string_view why);

}  // namespace zefra
