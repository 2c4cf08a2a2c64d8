#include "shell/single_instance.h"

#include <cstdio>
#include <string>

#include "common/settings.h"

namespace zefra {

InstanceDecision decide_from_claim(std::expected<InstanceClaim, std::string> claim,
                                   const std::filesystem::path& data_dir,
                                   std::function<bool()> raise) {
  const std::string product(settings::kProductName);
  if (!claim) {
    // Running anyway could put a second backend beside a running instance's, so the launch
    // stops here.
    return {nullptr, 1,
            product + " cannot tell whether it is already running for " + data_dir.string() +
                ": " + claim.error() +
                ". It does not start, so that two copies never share one data folder. If the "
                "data folder is on a network drive, move it to a local disk.\n"};
  }
  if (auto* other = std::get_if<OtherInstance>(&*claim)) {
    if (other->raised) return {nullptr, 0, {}};
    // The lock is held, so another instance runs; a second backend must not start beside it.
    return {nullptr, 1,
            product + " is already running for " + data_dir.string() + ", but " + other->detail +
                ". Close it (or end its process) and try again.\n"};
  }
  auto guard = std::move(std::get<std::unique_ptr<InstanceLock>>(*claim));
  std::string message;
  if (auto served = guard->serve(std::move(raise)); !served) {
    message = "warning: later launches cannot reach this one: " + served.error() + "\n";
  }
  return {std::move(guard), std::nullopt, std::move(message)};
}

InstanceDecision decide_instance(
    const window::AppHandle& app,
    const std::expected<std::filesystem::path, std::string>& data_dir) {
  if (!data_dir) return {};  // the boot run reports a missing data folder itself
  const std::string label(settings::kMainWindowLabel);
  InstanceDecision decision =
      decide_from_claim(claim_instance(*data_dir), *data_dir,
                        [app, label] { return app.present_window(label).has_value(); });
  if (!decision.message.empty()) std::fputs(decision.message.c_str(), stderr);
  return decision;
}

}  // namespace zefra
