#include "boot/run_plan.h"

#include "boot/disk_check.h"
#include "provision/ensure_ffmpeg.h"
#include "provision/python_runtime.h"
#include "provision/requirements_sync.h"
#include "provision/self_test.h"

namespace zefra {
namespace fs = std::filesystem;

ProvisionPlan plan_run(const RuntimePaths& paths, const fs::path& studio_dir,
                       const network::EffectiveNetwork& network, const settings::SpaceEstimates& space) {
  return make_plan({paths.runtime_dir, studio_dir, paths.data_dir, paths.ready_marker,
                    paths.interpreter},
                   network, space);
}

std::expected<std::optional<fs::path>, report::Failure> run_plan(
    const report::Reporter& report, const ProvisionPlan& plan, const RuntimePaths& paths,
    const fs::path& studio_dir, const settings::BootSettings& boot_settings,
    const network::NetworkAccess& net) {
  if (auto room = check_space_before_downloads(report, plan, paths.data_dir); !room) {
    return std::unexpected(room.error());
  }
  const std::string& uv_url = boot_settings.downloads.uv_url;
  if (!plan.runtime) {
    report.step(report::Step::RuntimeReady);
    if (plan.requirements.install) {
      sync_requirements(report, plan.requirements, *plan.uv, *plan.torch, paths.runtime_dir,
                        paths.interpreter, studio_dir, paths.data_dir, uv_url, net);
    }
  } else if (auto provisioned = provision_python_runtime(
                 report, paths.runtime_dir, paths.venv_dir, paths.interpreter, studio_dir,
                 paths.data_dir, paths.ready_marker, *plan.uv, *plan.torch, uv_url, net);
             !provisioned) {
    return std::unexpected(provisioned.error());
  }

  auto ffmpeg_dir = provide_ffmpeg(report, plan.ffmpeg, paths.runtime_dir,
                                   boot_settings.downloads.ffmpeg_tools, net);
  if (!ffmpeg_dir) return std::unexpected(ffmpeg_dir.error());
  if (plan.runtime) {
    if (auto tested = self_test_runtime(report, paths.runtime_dir, paths.interpreter, *ffmpeg_dir);
        !tested) {
      return std::unexpected(tested.error());
    }
  }
  return ffmpeg_dir;
}

}  // namespace zefra
