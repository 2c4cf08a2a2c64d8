#pragma once
// The boot run's look at the disk before its first download: which of the writing steps this
// run will take, and whether their file systems have room for them.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "common/settings.h"
#include "os/free_space.h"
#include "provision/torch_backend.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The steps of one run that download and write.
struct PlannedSteps {
  bool uv = false;            // uv has to be downloaded
  bool runtime = false;       // the environment and PyTorch are installed
  bool requirements = false;  // the studio's requirements are installed
  bool ffmpeg = false;        // FFmpeg has to be downloaded
  TorchBuild torch = TorchBuild::Cpu;
};

/// What this run will do, seen from the disk as it is now. `runtime_ready` is the boot run's
/// own answer; asks the uv found (if any) for its version when PyTorch is to be installed.
PlannedSteps plan_steps(bool runtime_ready, const std::filesystem::path& runtime_dir,
                        const std::filesystem::path& studio_dir,
                        const std::filesystem::path& data_dir);

/// The estimates of the planned steps.
std::vector<settings::StepSpace> space_of(const PlannedSteps& steps,
                                          const settings::SpaceEstimates& estimates);

/// Checks the room for `steps` (nothing to check when no step writes). An error text ends the
/// run; a borderline space only writes warning lines to the log.
std::expected<void, report::Failure> check_space_before_downloads(
    const report::Reporter& report, const PlannedSteps& steps,
    const std::filesystem::path& data_dir, const settings::SpaceEstimates& estimates,
    const os::FolderSpaceFn& space = os::folder_space);

}  // namespace zefra
