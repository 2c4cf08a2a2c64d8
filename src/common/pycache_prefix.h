#pragma once
// Where the private Python keeps the bytecode it compiles. On macOS the studio build may sit
// inside the signed application bundle, where bytecode written beside the sources would break
// the bundle's seal, so every Python the shell runs there gets a bytecode prefix in the
// data folder: the backend, and uv's compiling after an install. Elsewhere bytecode stays in
// the __pycache__ folders beside the sources. The backend and the installs both take the
// variable from here, so what an install compiles is what the backend's imports read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/host.h"

namespace zefra {

inline constexpr std::string_view kPycachePrefixVariable = "PYTHONPYCACHEPREFIX";

/// The variable (name, value) a Python child on `os` gets on top of the inherited
/// environment, or nothing where bytecode stays beside the sources. Any thread.
std::optional<std::pair<std::string, std::string>> pycache_prefix_variable(
    HostOs os, const std::filesystem::path& data_dir);

}  // namespace zefra
