#include "boot/disk_check.h"

#include "provision/disk_space.h"

namespace zefra {
namespace fs = std::filesystem;

std::vector<settings::StepSpace> space_of(const ProvisionPlan& plan) {
  std::vector<settings::StepSpace> out;
  for (const auto& row : plan.steps) {
    const auto& s = row.space;
    if (s.data.upper > 0 || s.cache.upper > 0 || s.data.lower > 0 || s.cache.lower > 0) {
      out.push_back(s);
    }
  }
  return out;
}

std::expected<void, report::Failure> check_space_before_downloads(
    const report::Reporter& report, const ProvisionPlan& plan, const fs::path& data_dir,
    const os::FolderSpaceFn& space) {
  const auto need = space_of(plan);
  if (need.empty()) return {};  // a warm launch writes nothing worth checking
  const auto result =
      check_free_space(data_dir, plan.uses_uv() ? uv_cache_dir_from_env() : std::nullopt,
                       sum_space(need), space);
  for (const auto& line : result.warnings) report.log(line);
  if (result.error) return std::unexpected(report::fail(*result.error));
  return {};
}

}  // namespace zefra
