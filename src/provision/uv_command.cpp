#include "provision/uv_command.h"

#include <algorithm>

#include "report/redact.h"

namespace zefra {

platform::Command uv_command(const std::string& uv, const NetworkAccess& net,
                             std::vector<std::string> args) {
  platform::Command command = platform::make_command(uv, std::move(args));
  apply_uv_network(command, net.network);
  return command;
}

TorchBackendChoice with_torch_mirror(TorchBackendChoice choice, const EffectiveNetwork& network) {
  std::vector<std::string> mirror = torch_mirror_args(network);
  if (mirror.empty()) return choice;
  // "--torch-backend auto" would send uv to the PyTorch servers instead of the mirror.
  auto& args = choice.args;
  for (auto it = args.begin(); it != args.end();) {
    if (*it == "--torch-backend" && it + 1 != args.end()) {
      it = args.erase(it, it + 2);
    } else {
      ++it;
    }
  }
  args.insert(args.end(), mirror.begin(), mirror.end());
  choice.note = "PyTorch comes from the PyTorch index mirror " +
                report::redact_credentials(network.torch_mirror.value) +
                " (Network settings)";
  return choice;
}

}  // namespace zefra
