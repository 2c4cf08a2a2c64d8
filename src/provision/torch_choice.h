#pragma once
// The one choice of the PyTorch build a run installs, made before anything is installed: for
// the uv the run will use, with the network's PyTorch index mirror applied. The space check,
// the PyTorch install and the requirements install all read it.

#include <string_view>

#include "network/effective_network.h"
#include "provision/tool_need.h"
#include "provision/torch_backend.h"

namespace zefra {

/// The build a PyTorch index mirror serves, told by its address's last path segment as the
/// PyTorch indexes are named (".../cpu", ".../cu128", ".../rocm6.3"); any other address is
/// taken for a mirror of the default index, which serves the CUDA build on Linux.
TorchBuild torch_build_of_mirror(std::string_view mirror_url);

/// The choice for the uv `uv` names: a provisioned or the machine's uv is asked its version;
/// one still to be downloaded is the latest release, which picks the build itself. With a
/// PyTorch index mirror set the mirror gives the build (and on macOS the build is macOS's).
TorchBackendChoice torch_choice_for(const ToolNeed& uv, const network::EffectiveNetwork& network);

}  // namespace zefra
