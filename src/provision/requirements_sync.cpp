#include "provision/requirements_sync.h"

#include "common/bounded_read.h"
#include "common/durable_write.h"
#include "common/fs_util.h"
#include "common/text.h"
#include "provision/ensure_uv.h"
#include "provision/uv_network.h"
#include "provision/run_logged.h"
#include "provision/torch_backend.h"
#include "provision/uv_command.h"

namespace zefra {
namespace fs = std::filesystem;

void sync_requirements_if_needed(const report::Reporter& report, const fs::path& runtime_dir,
                                 const fs::path& interpreter, const fs::path& studio_dir,
                                 const fs::path& data_dir, std::string_view uv_url,
                                 const network::NetworkAccess& net) {
  const fs::path reqs = studio_dir / "requirements.txt";
  if (!is_regular_file_follow(reqs)) return;
  const fs::path record = data_dir / ".installed_reqs.txt";

  // A requirements file that is no regular file of sensible size counts as absent.
  auto current = read_utf8_file_bounded(reqs, kMaxBuildFileBytes);
  if (!current) return;
  if (auto installed = read_utf8_file_bounded(record, kMaxBuildFileBytes)) {
    if (trim_unicode(*installed) == trim_unicode(*current)) return;
  }

  auto uv = ensure_uv(report, runtime_dir, uv_url, net);
  if (!uv) return;
  // The requirements may pull in or move PyTorch: the same build choice as on first launch.
  const TorchBackendChoice torch_backend = torch_backend_for(*uv, net.network);
  if (!torch_backend.note.empty()) report.log(torch_backend.note);
  auto installed = run_uv(report, uv_install_command(os::kHostOs, *uv, interpreter, data_dir,
                                                     torch_backend, {"-r", reqs.string()}, net));
  // Only a successful install is recorded, so a failed one is tried again next start.
  if (installed) (void)write_file_durable(record, *current);
}

}  // namespace zefra
