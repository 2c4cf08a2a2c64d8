#include "provision/provision_plan.h"

#include "provision/ensure_ffmpeg.h"
#include "provision/ensure_uv.h"
#include "provision/python_runtime.h"
#include "provision/torch_choice.h"

namespace zefra {

settings::StepSpace torch_space(TorchBuild build, const settings::SpaceEstimates& e) {
  switch (build) {
    case TorchBuild::Cuda:
      return e.torch_cuda;
    case TorchBuild::Rocm:
      return e.torch_rocm;
    case TorchBuild::Cpu:
      return e.torch_cpu;
    case TorchBuild::MacOS:
      return e.torch_macos;
  }
  return e.torch_cuda;
}

namespace {

// The table of steps: which rows the plan's needs give, in the order the run takes them.
std::vector<PlannedStep> plan_rows(const ProvisionPlan& plan, const settings::SpaceEstimates& e) {
  using report::Step;
  std::vector<PlannedStep> rows;
  const bool download_uv = plan.uv && plan.uv->source == ToolSource::Download;
  const bool requirements = plan.requirements.install;
  if (plan.runtime) {
    rows.push_back({Step::PreparingRuntime, {}});
    if (download_uv) rows.push_back({Step::DownloadingUv, e.uv});
    rows.push_back({Step::InstallingPython, e.python});
    rows.push_back({Step::InstallingTorch, torch_space(plan.torch->build, e)});
    rows.push_back({Step::InstallingRequirements, e.requirements});
  } else {
    // A changed requirements file is installed quietly, under this step.
    rows.push_back({Step::RuntimeReady, requirements ? e.requirements : settings::StepSpace{}});
    if (requirements && download_uv) rows.push_back({Step::DownloadingUv, e.uv});
  }
  if (plan.ffmpeg.source == ToolSource::Download) rows.push_back({Step::DownloadingFfmpeg, e.ffmpeg});
  rows.push_back({Step::LaunchingServer, {}});
  rows.push_back({Step::Ready, {}});
  return rows;
}

}  // namespace

ProvisionPlan make_plan(const PlanPlaces& places, const network::EffectiveNetwork& network,
                        const settings::SpaceEstimates& estimates) {
  ProvisionPlan plan;
  plan.runtime = !is_runtime_ready(places.ready_marker, places.interpreter);
  if (!plan.runtime) plan.requirements = requirements_need(places.studio_dir, places.data_dir);
  // uv and the PyTorch build matter only to an install, so a warm launch never asks.
  if (plan.runtime || plan.requirements.install) {
    plan.uv = uv_need(places.runtime_dir);
    plan.torch = torch_choice_for(*plan.uv, network);
  }
  plan.ffmpeg = ffmpeg_need(places.runtime_dir);
  plan.steps = plan_rows(plan, estimates);
  return plan;
}

}  // namespace zefra
