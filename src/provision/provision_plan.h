#pragma once
// What one boot run has to set up, decided once, before anything is written, from the disk as
// it is: each step's need function (is_runtime_ready, requirements_need, uv_need, ffmpeg_need)
// is the only code that looks, and the PyTorch build is chosen here for the whole run. The
// plan's rows are the steps the run reports, in its order, each with what it writes: the
// space check sums them, the runner acts on the needs and reports the rows' steps, the
// progress bar shows them (report/steps.h gives each its place).

#include <filesystem>
#include <optional>
#include <vector>

#include "common/settings.h"
#include "network/effective_network.h"
#include "provision/requirements_sync.h"
#include "provision/tool_need.h"
#include "provision/torch_backend.h"
#include "report/steps.h"

namespace zefra {

/// One row: a step the run reports, and what it leaves on the disk.
struct PlannedStep {
  report::Step step;
  settings::StepSpace space;
};

struct ProvisionPlan {
  /// The runtime is not ready: the environment, PyTorch and the requirements are installed.
  bool runtime = false;
  /// On a ready runtime: whether the requirements changed.
  RequirementsNeed requirements;
  /// Looked at only when something is installed with uv.
  std::optional<ToolNeed> uv;
  /// Chosen only when something is installed with uv.
  std::optional<TorchBackendChoice> torch;
  ToolNeed ffmpeg;
  /// Every step the run reports up to the studio's start, in order.
  std::vector<PlannedStep> steps;

  /// Something is installed with uv (its cache is written).
  bool uses_uv() const { return uv.has_value(); }
};

/// The places the plan looks at.
struct PlanPlaces {
  std::filesystem::path runtime_dir, studio_dir, data_dir, ready_marker, interpreter;
};

/// The plan for `places` now, with the PyTorch mirror of `network`, sized by `estimates`.
ProvisionPlan make_plan(const PlanPlaces& places, const network::EffectiveNetwork& network,
                        const settings::SpaceEstimates& estimates);

/// The space estimate of PyTorch's `build`.
settings::StepSpace torch_space(TorchBuild build, const settings::SpaceEstimates& estimates);

}  // namespace zefra
