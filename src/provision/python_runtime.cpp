#include "provision/python_runtime.h"

#include "common/bounded_read.h"
#include "common/durable_write.h"
#include "common/fs_util.h"
#include "common/settings.h"
#include "provision/ensure_uv.h"
#include "provision/run_logged.h"
#include "provision/torch_backend.h"
#include "provision/torch_choice.h"
#include "provision/uv_network.h"
#include "provision/uv_command.h"

namespace zefra {
namespace fs = std::filesystem;

bool is_runtime_ready(const fs::path& ready_marker, const fs::path& interpreter) {
  return is_regular_file_follow(ready_marker) && is_regular_file_follow(interpreter);
}

std::expected<void, report::Failure> provision_python_runtime(
    const report::Reporter& report, const fs::path& runtime_dir, const fs::path& venv_dir,
    const fs::path& interpreter, const fs::path& studio_dir, const fs::path& data_dir,
    const fs::path& ready_marker, std::string_view uv_url, const network::NetworkAccess& net) {
  const ToolNeed uv = uv_need(runtime_dir);
  return provision_python_runtime(report, runtime_dir, venv_dir, interpreter, studio_dir,
                                  data_dir, ready_marker, uv, torch_choice_for(uv, net.network),
                                  uv_url, net);
}

std::expected<void, report::Failure> provision_python_runtime(
    const report::Reporter& report, const fs::path& runtime_dir, const fs::path& venv_dir,
    const fs::path& interpreter, const fs::path& studio_dir, const fs::path& data_dir,
    const fs::path& ready_marker, const ToolNeed& uv_need, const TorchBackendChoice& torch_backend,
    std::string_view uv_url, const network::NetworkAccess& net) {
  report.step(report::Step::PreparingRuntime);
  auto uv = provide_uv(report, uv_need, runtime_dir, uv_url, net);
  if (!uv) return std::unexpected(uv.error());

  report.step(report::Step::InstallingPython);
  // --clear throws away a half-built environment left by an earlier attempt.
  if (auto r = run_uv(report, uv_command(*uv, net,
                                         {"venv", "--python", "3.12", "--clear",
                                          venv_dir.string()}));
      !r) {
    return std::unexpected(r.error());
  }

  report.step(report::Step::InstallingTorch);
  if (!torch_backend.note.empty()) report.log(torch_backend.note);
  // Compiling PyTorch's bytecode is part of this step (uv_command.h).
  if (auto r = run_uv(report, uv_install_command(os::kHostOs, *uv, interpreter, data_dir,
                                                 torch_backend, {"torch", "torchvision"}, net));
      !r) {
    return std::unexpected(r.error());
  }
  report.log(torch_build_report(interpreter, settings::kTorchReportTimeout));

  report.step(report::Step::InstallingRequirements);
  const fs::path reqs = studio_dir / settings::kRequirementsFile;
  // Read before uv sees it: a FIFO or device in the build would hang the installer.
  auto reqs_text = read_utf8_file_bounded(reqs, kMaxBuildFileBytes);
  if (!reqs_text && exists_follow(reqs)) {
    return std::unexpected(report::fail("Cannot read " + reqs.string() + ": " + reqs_text.error()));
  }
  if (auto r = run_uv(report, uv_install_command(os::kHostOs, *uv, interpreter, data_dir,
                                                 torch_backend, {"-r", reqs.string()}, net));
      !r) {
    return std::unexpected(r.error());
  }

  // The record lets later launches skip an unchanged requirements file; without it they
  // merely install once more, so a failure here is not worth failing the launch.
  if (reqs_text) (void)write_file_durable(data_dir / settings::kInstalledReqs, *reqs_text);

  // Written last, and durably: any earlier failure leaves the runtime not ready for the next
  // launch. The environment's own files are flushed first, so after a power loss the marker
  // never stands for an environment that did not reach the disk.
  (void)sync_filesystem_of(venv_dir);
  if (auto r = write_file_durable(ready_marker, "ok"); !r) {
    return std::unexpected(report::fail_os("write marker failed", r.error()));
  }
  return {};
}

}  // namespace zefra
