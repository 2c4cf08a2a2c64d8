#include "shell/single_instance.h"

#include <cstdio>
#include <string>

#include "common/settings.h"

namespace zefra {

InstanceDecision decide_instance(const platform::AppHandle& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return {};  // the boot run reports a missing data folder itself
  auto claim = platform::claim_instance(*data_dir);
  if (!claim) {
    std::fprintf(stderr, "warning: cannot check for another running %s: %s\n",
                 std::string(settings::kProductName).c_str(), claim.error().c_str());
    return {};
  }
  if (auto* other = std::get_if<platform::OtherInstance>(&*claim)) {
    if (other->raised) return {nullptr, 0};
    // The lock is held, so another instance runs; a second backend must not start beside it.
    std::fprintf(stderr,
                 "%s is already running for %s, but %s. Close it (or end its process) and "
                 "try again.\n",
                 std::string(settings::kProductName).c_str(), data_dir->c_str(),
                 other->detail.c_str());
    return {nullptr, 1};
  }
  auto guard = std::move(std::get<std::unique_ptr<platform::InstanceLock>>(*claim));
  const std::string label(settings::kMainWindowLabel);
  if (auto served =
          guard->serve([app, label] { return app.core().present_window(label).has_value(); });
      !served) {
    std::fprintf(stderr, "warning: later launches cannot reach this one: %s\n",
                 served.error().c_str());
  }
  return {std::move(guard), std::nullopt};
}

}  // namespace zefra
