#include "provision/requirements_sync.h"

#include "common/bounded_read.h"
#include "common/durable_write.h"
#include "common/fs_util.h"
#include "common/text.h"
#include "provision/ensure_uv.h"
#include "provision/run_logged.h"
#include "provision/torch_choice.h"
#include "provision/uv_command.h"
#include "provision/uv_network.h"

namespace zefra {
namespace fs = std::filesystem;

RequirementsNeed requirements_need(const fs::path& studio_dir, const fs::path& data_dir) {
  const fs::path reqs = studio_dir / settings::kRequirementsFile;
  if (!is_regular_file_follow(reqs)) return {};
  // A requirements file that is no regular file of sensible size counts as absent.
  auto current = read_utf8_file_bounded(reqs, kMaxBuildFileBytes);
  if (!current) return {};
  if (auto installed =
          read_utf8_file_bounded(data_dir / settings::kInstalledReqs, kMaxBuildFileBytes)) {
    if (trim_unicode(*installed) == trim_unicode(*current)) return {};
  }
  return RequirementsNeed{true, std::move(*current)};
}

void sync_requirements(const report::Reporter& report, const RequirementsNeed& need,
                       const ToolNeed& uv_need, const TorchBackendChoice& torch,
                       const fs::path& runtime_dir, const fs::path& interpreter,
                       const fs::path& studio_dir, const fs::path& data_dir,
                       std::string_view uv_url, const network::NetworkAccess& net) {
  if (!need.install) return;
  auto uv = provide_uv(report, uv_need, runtime_dir, uv_url, net);
  if (!uv) return;
  // The requirements may pull in or move PyTorch: the same build choice as on first launch.
  if (!torch.note.empty()) report.log(torch.note);
  const fs::path reqs = studio_dir / settings::kRequirementsFile;
  auto installed = run_uv(report, uv_install_command(os::kHostOs, *uv, interpreter, data_dir,
                                                     torch, {"-r", reqs.string()}, net));
  // Only a successful install is recorded, so a failed one is tried again next start.
  if (installed) (void)write_file_durable(data_dir / settings::kInstalledReqs, need.text);
}

void sync_requirements_if_needed(const report::Reporter& report, const fs::path& runtime_dir,
                                 const fs::path& interpreter, const fs::path& studio_dir,
                                 const fs::path& data_dir, std::string_view uv_url,
                                 const network::NetworkAccess& net) {
  const RequirementsNeed need = requirements_need(studio_dir, data_dir);
  if (!need.install) return;  // nothing about uv is asked when nothing is installed
  const ToolNeed uv = uv_need(runtime_dir);
  sync_requirements(report, need, uv, torch_choice_for(uv, net.network), runtime_dir, interpreter,
                    studio_dir, data_dir, uv_url, net);
}

}  // namespace zefra
