#include "boot/disk_check.h"

#include <cstdlib>

#include "common/fs_util.h"
#include "common/text.h"
#include "provision/disk_space.h"
#include "provision/find_in_path.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// The uv the run would use, looked up in the order ensure_uv looks.
std::optional<fs::path> existing_uv(const fs::path& runtime_dir) {
  if (is_regular_file_follow(runtime_dir / "uv")) return runtime_dir / "uv";
  return find_in_path("uv");
}

// FFmpeg is downloaded unless both tools are provisioned or both are on the machine, as
// ensure_ffmpeg decides.
bool ffmpeg_download_needed(const fs::path& runtime_dir) {
  const fs::path dir = runtime_dir / "ffmpeg";
  if (is_regular_file_follow(dir / "ffmpeg") && is_regular_file_follow(dir / "ffprobe")) {
    return false;
  }
  return !(find_in_path("ffmpeg") && find_in_path("ffprobe"));
}

// The requirements sync installs when the build's file differs from the record after
// trimming; an unreadable requirements file installs nothing.
bool requirements_install_pending(const fs::path& studio_dir, const fs::path& data_dir) {
  const fs::path reqs = studio_dir / settings::kRequirementsFile;
  if (!is_regular_file_follow(reqs)) return false;
  auto current = read_utf8_file(reqs);
  if (!current) return false;
  auto installed = read_utf8_file(data_dir / settings::kInstalledReqs);
  return !installed || trim_unicode(*installed) != trim_unicode(*current);
}

}  // namespace

PlannedSteps plan_steps(bool runtime_ready, const fs::path& runtime_dir, const fs::path& studio_dir,
                        const fs::path& data_dir) {
  PlannedSteps steps;
  steps.runtime = !runtime_ready;
  steps.requirements = !runtime_ready || requirements_install_pending(studio_dir, data_dir);
  const auto uv = steps.requirements ? existing_uv(runtime_dir) : std::nullopt;
  steps.uv = steps.requirements && !uv;
  steps.ffmpeg = ffmpeg_download_needed(runtime_dir);
  if (steps.runtime) {
    // A uv still to be downloaded is the latest release.
    const char* env = std::getenv(std::string(kTorchBackendEnv).c_str());
    const std::expected<UvVersion, std::string> version =
        uv ? query_uv_version(*uv, settings::kUvVersionTimeout)
           : std::expected<UvVersion, std::string>(kTorchBackendMinUv);
    steps.torch = choose_torch_backend(os::kHostOs, version, uv ? uv->string() : "",
                                       env ? env : "", detect_gpu_kind())
                      .build;
  }
  return steps;
}

std::vector<settings::StepSpace> space_of(const PlannedSteps& steps,
                                          const settings::SpaceEstimates& e) {
  std::vector<settings::StepSpace> out;
  if (steps.uv) out.push_back(e.uv);
  if (steps.runtime) {
    out.push_back(e.python);
    switch (steps.torch) {
      case TorchBuild::Cuda:
        out.push_back(e.torch_cuda);
        break;
      case TorchBuild::Rocm:
        out.push_back(e.torch_rocm);
        break;
      case TorchBuild::Cpu:
        out.push_back(e.torch_cpu);
        break;
      case TorchBuild::MacOS:
        out.push_back(e.torch_macos);
        break;
    }
  }
  if (steps.requirements) out.push_back(e.requirements);
  if (steps.ffmpeg) out.push_back(e.ffmpeg);
  return out;
}

std::expected<void, report::Failure> check_space_before_downloads(
    const report::Reporter& report, const PlannedSteps& steps, const fs::path& data_dir,
    const settings::SpaceEstimates& estimates, const os::FolderSpaceFn& space) {
  const auto need = space_of(steps, estimates);
  if (need.empty()) return {};  // a warm launch writes nothing worth checking
  const bool uses_uv = steps.runtime || steps.requirements;
  const auto result = check_free_space(data_dir, uses_uv ? uv_cache_dir_from_env() : std::nullopt,
                                       sum_space(need), space);
  for (const auto& line : result.warnings) report.log(line);
  if (result.error) return std::unexpected(report::fail(*result.error));
  return {};
}

}  // namespace zefra
