#include "provision/uv_network.h"

#include <algorithm>
#include <memory>

#include "provision/run_logged.h"

#include "report/redact.h"

namespace zefra {

os::Command uv_command(const std::string& uv, const NetworkAccess& net,
                             std::vector<std::string> args) {
  os::Command command = uv_command(std::filesystem::path(uv), std::move(args));
  apply_uv_network(command, net.network);
  return command;
}

os::Command with_uv_network(os::Command command, const NetworkAccess& net) {
  apply_uv_network(command, net.network);
  return command;
}

std::optional<report::FailureKind> uv_failure_kind(std::string_view line) {
  // uv's (reqwest's and rustls') wording for a certificate it does not trust.
  for (std::string_view mark : {"invalid peer certificate", "UnknownIssuer",
                                "certificate verify failed", "self-signed certificate",
                                "self signed certificate", "unable to get local issuer"}) {
    if (line.find(mark) != std::string_view::npos) return report::FailureKind::Certificate;
  }
  for (std::string_view mark : {"407 Proxy Authentication Required", "Proxy Authentication",
                                "proxy authentication"}) {
    if (line.find(mark) != std::string_view::npos) return report::FailureKind::Proxy;
  }
  return std::nullopt;
}

std::expected<void, report::Failure> run_uv(const report::Reporter& report,
                                            os::Command command) {
  // Written on the reader thread, read after run_logged joined it (an exit status came).
  auto kind = std::make_shared<std::optional<report::FailureKind>>();
  auto ran = run_logged(report, std::move(command), [kind](std::string_view piece) {
    if (!*kind) *kind = uv_failure_kind(piece);
    return std::string(piece);
  });
  if (ran) return {};
  report::Failure failure = report::fail(ran.error().text);
  if (ran.error().kind == CommandFailureKind::Exited && *kind) failure.kind = **kind;
  return std::unexpected(std::move(failure));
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
