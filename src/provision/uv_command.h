#pragma once
// How the shell starts uv on each system. On macOS uv must never look at a Python outside its
// own managed builds: /usr/bin/python3 there is a stub that raises the "install the command
// line developer tools" dialog when anything runs it, and uv's interpreter discovery would.
// So the command that makes the environment (`uv venv --python 3.12`, the one that discovers
// an interpreter) runs with only-managed, and every install names the environment's
// interpreter explicitly (`pip install --python <interpreter>`, uv_install.h), so uv
// discovers nothing there.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "os/host_os.h"
#include "os/process/process.h"

namespace zefra {

/// The variables every uv command gets on `host`: on macOS UV_PYTHON_PREFERENCE=only-managed
/// (uv uses and downloads only its own Python builds); nothing on Linux, where the machine's
/// Python is a real one.
std::vector<std::pair<std::string, std::string>> uv_environment(os::HostOs host);

/// `uv args...` with uv_environment(host) on top of the inherited environment.
os::Command uv_command(const std::filesystem::path& uv, std::vector<std::string> args,
                             os::HostOs host = os::kHostOs);

/// True for the programs macOS ships only as stubs of the Xcode command line tools
/// (/usr/bin/python3, git, clang and the rest): running one without the tools installed opens
/// the system's install dialog, so the shell never runs them. False on Linux.
bool is_developer_tool_stub(const std::filesystem::path& program, os::HostOs host);

}  // namespace zefra
