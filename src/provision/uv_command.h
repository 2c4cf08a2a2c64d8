#pragma once
// Every uv command the shell runs is built here, in one order: the program, its arguments
// (for an install: "pip install --python <interpreter>", the PyTorch build's arguments,
// "--compile-bytecode", what to install), this system's rules, then the network
// (network/effective_network.h's apply_uv_network: the proxy, the mirrors, the certificates;
// the PyTorch mirror is part of the build's arguments, torch_backend.h).
//
// The system's rules: on macOS uv must never look at a Python outside its own managed builds:
// /usr/bin/python3 there is a stub that raises the "install the command line developer tools"
// dialog when anything runs it, and uv's interpreter discovery would. So the command that
// makes the environment (`uv venv --python 3.12`, the one that discovers an interpreter) runs
// with only-managed, and every install names the environment's interpreter explicitly
// (`pip install --python <interpreter>`), so uv discovers nothing there.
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
#include <utility>
#include <vector>

#include "network/network_access.h"
#include "os/host_os.h"
#include "os/process/process.h"
#include "provision/torch_backend.h"

namespace zefra {

/// The variables every uv command gets on `host`: on macOS UV_PYTHON_PREFERENCE=only-managed
/// (uv uses and downloads only its own Python builds); nothing on Linux, where the machine's
/// Python is a real one.
std::vector<std::pair<std::string, std::string>> uv_environment(os::HostOs host);

/// `uv args...` with uv_environment(host) on top of the inherited environment, then the
/// network of `net` (a NetworkAccess nobody configured adds nothing).
os::Command uv_command(const std::filesystem::path& uv, const network::NetworkAccess& net,
                       std::vector<std::string> args, os::HostOs host = os::kHostOs);

/// Asks uv to compile the bytecode of what it installed (uv 0.1.x on has it).
inline constexpr std::string_view kCompileBytecodeArg = "--compile-bytecode";

/// "pip", "install", "--python", the interpreter, the choice's arguments,
/// "--compile-bytecode", then `what`.
std::vector<std::string> pip_install_args(const std::filesystem::path& interpreter,
                                          const TorchBackendChoice& choice,
                                          std::vector<std::string> what);

/// The one command line that installs into the private environment (the PyTorch step, the
/// studio's requirements on first launch and after a runtime repair, every later requirements
/// sync): the uv at `uv` with pip_install_args, plus, on `os`, the backend's bytecode prefix in
/// `data_dir`, then the network of `net`. Any thread.
os::Command uv_install_command(os::HostOs os, const std::filesystem::path& uv,
                               const std::filesystem::path& interpreter,
                               const std::filesystem::path& data_dir,
                               const TorchBackendChoice& choice, std::vector<std::string> what,
                               const network::NetworkAccess& net = {});

}  // namespace zefra
