#pragma once
// The one uv command line that installs into the private environment: the PyTorch step, the
// studio's requirements on first launch (and after a runtime repair), and every later
// requirements sync.
//
// uv installs without compiling bytecode unless asked, and then the backend's first start
// compiles every module it imports while the launcher waits on "Launching local GPU
// server...". So every install compiles what it installed (--compile-bytecode): the time goes
// into the install step, where the bar and uv's own log lines ("Bytecode compiled ...") show
// it. On a system where Python keeps bytecode under a prefix (common/pycache_prefix.h) the
// install gets the backend's prefix, so the backend finds the compiled files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "os/host_os.h"
#include "os/process/process.h"
#include "provision/torch_backend.h"

namespace zefra {

/// Asks uv to compile the bytecode of what it installed (uv 0.1.x on has it).
inline constexpr std::string_view kCompileBytecodeArg = "--compile-bytecode";

/// "pip", "install", "--python", the interpreter, the choice's arguments,
/// "--compile-bytecode", then `what`.
std::vector<std::string> pip_install_args(const std::filesystem::path& interpreter,
                                          const TorchBackendChoice& choice,
                                          std::vector<std::string> what);

/// The uv at `uv` with pip_install_args, in the shell's environment plus, on `os`, the
/// backend's bytecode prefix in `data_dir`. Any thread.
os::Command uv_install_command(os::HostOs os, const std::filesystem::path& uv,
                                     const std::filesystem::path& interpreter,
                                     const std::filesystem::path& data_dir,
                                     const TorchBackendChoice& choice,
                                     std::vector<std::string> what);

}  // namespace zefra
