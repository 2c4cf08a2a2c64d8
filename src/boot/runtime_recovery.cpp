#include "boot/runtime_recovery.h"

#include <system_error>

#include "common/durable_write.h"
#include "provision/python_runtime.h"
#include "provision/run_with_deadline.h"

namespace zefra {
namespace fs = std::filesystem;

std::expected<void, std::string> check_interpreter(const fs::path& interpreter) {
  return run_with_deadline(interpreter, {"-c", ""}, kQuickCheckDeadline);
}

std::expected<void, report::Failure> reprovision_runtime(const report::Reporter& report,
                                                     const RuntimePaths& paths,
                                                     const fs::path& studio_dir,
                                                     std::string_view uv_url,
                                                     const network::NetworkAccess& net,
                                                     std::string_view why) {
  report.log("The private Python runtime cannot run (" + std::string(why) +
             "); setting it up again...");
  std::error_code ec;
  fs::remove(paths.ready_marker, ec);
  (void)fsync_dir(paths.data_dir);
  return provision_python_runtime(report, paths.runtime_dir, paths.venv_dir, paths.interpreter,
                                  studio_dir, paths.data_dir, paths.ready_marker, uv_url, net);
}

}  // namespace zefra
