#pragma once
// Every uv command the shell runs, built in one place so that each gets the same network:
// the proxy, the package index and Python download mirrors and the certificates.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/network_access.h"
#include "os/process/process.h"
#include "provision/torch_backend.h"
#include "provision/uv_command.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// `uv args...` (uv_command.h, for this system) with the network of `net` in its environment
/// (see apply_uv_network).
os::Command uv_command(const std::string& uv, const NetworkAccess& net,
                             std::vector<std::string> args);

/// `command` (a uv command line) with the network of `net` in its environment.
os::Command with_uv_network(os::Command command, const NetworkAccess& net);

/// The kind uv's output line says a failed command failed of: Certificate for a certificate
/// the TLS check refused, Proxy for a proxy that refused or asked for credentials; nothing for
/// any other line.
std::optional<report::FailureKind> uv_failure_kind(std::string_view line);

/// run_logged for a uv command: the error's text is run_logged's, its kind the one uv's output
/// said (see uv_failure_kind), so a certificate or proxy failure gets its own hint.
std::expected<void, report::Failure> run_uv(const report::Reporter& report,
                                            os::Command command);

/// `choice` pointed at the PyTorch index mirror when one is set: the mirror replaces uv's own
/// choice of the PyTorch index (which would fetch from the PyTorch servers), since the mirror
/// is the build the user picked; the log note says so.
TorchBackendChoice with_torch_mirror(TorchBackendChoice choice, const EffectiveNetwork& network);

}  // namespace zefra
