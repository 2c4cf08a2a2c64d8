#pragma once
// Every uv command the shell runs, built in one place so that each gets the same network:
// the proxy, the package index and Python download mirrors and the certificates.

#include <string>
#include <vector>

#include "platform/process.h"
#include "provision/network_access.h"
#include "provision/torch_backend.h"

namespace zefra {

/// `uv args...` with the network of `net` in its environment (see apply_uv_network).
platform::Command uv_command(const std::string& uv, const NetworkAccess& net,
                             std::vector<std::string> args);

/// `choice` pointed at the PyTorch index mirror when one is set: the mirror replaces uv's own
/// choice of the PyTorch index (which would fetch from the PyTorch servers), since the mirror
/// is the build the user picked; the log note says so.
TorchBackendChoice with_torch_mirror(TorchBackendChoice choice, const EffectiveNetwork& network);

}  // namespace zefra
