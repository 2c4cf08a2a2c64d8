#pragma once
// The boot run's look at the disk before its first download: whether the file systems the
// plan's steps write to have room for them.

#include <expected>
#include <filesystem>
#include <vector>

#include "common/settings.h"
#include "os/free_space.h"
#include "provision/provision_plan.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The estimates of the plan's steps that write something.
std::vector<settings::StepSpace> space_of(const ProvisionPlan& plan);

/// Checks the room for `plan` (nothing to check when no step writes). An error text ends the
/// run; a borderline space only writes warning lines to the log.
std::expected<void, report::Failure> check_space_before_downloads(
    const report::Reporter& report, const ProvisionPlan& plan,
    const std::filesystem::path& data_dir, const os::FolderSpaceFn& space = os::folder_space);

}  // namespace zefra
