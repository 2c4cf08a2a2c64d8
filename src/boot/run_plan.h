#pragma once
// The boot run's provisioning, carried out as its plan says: the plan is made once from the
// disk (provision/provision_plan.h), checked for room, then each step acts on its need.

#include <expected>
#include <filesystem>
#include <optional>

#include "boot/runtime_recovery.h"
#include "common/settings.h"
#include "network/network_access.h"
#include "provision/provision_plan.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The plan for the runtime at `paths` and the studio build `studio_dir`.
ProvisionPlan plan_run(const RuntimePaths& paths, const std::filesystem::path& studio_dir,
                       const network::EffectiveNetwork& network, const settings::SpaceEstimates& space);

/// Checks the room for `plan`, then takes its steps in its order: the runtime (or, when it is
/// ready, a changed requirements file), FFmpeg, and a first launch's self-test. The FFmpeg
/// folder the backend gets (nothing: the machine's own), or the failure that ends the run.
std::expected<std::optional<std::filesystem::path>, report::Failure> run_plan(
    const report::Reporter& report, const ProvisionPlan& plan, const RuntimePaths& paths,
    const std::filesystem::path& studio_dir, const settings::BootSettings& boot_settings,
    const network::NetworkAccess& net);

}  // namespace zefra
