#pragma once
// Finding the programs the shell runs by name, and the developer tools' stubs on macOS that
// the lookup passes over.

#include <filesystem>
#include <optional>
#include <string_view>

#include "os/host_os.h"

namespace zefra {

/// True for the programs macOS ships only as stubs of the Xcode command line tools
/// (/usr/bin/python3, git, clang and the rest): running one without the tools installed opens
/// the system's install dialog, so the shell never runs them. False on Linux.
bool is_developer_tool_stub(const std::filesystem::path& program, os::HostOs host);

/// First regular file named `name` in PATH, then the fixed tool folders, then $HOME/.local/bin.
/// On macOS a stub of the developer tools in /usr/bin is passed over (is_developer_tool_stub).
/// The path is returned as formed (not made absolute).
std::optional<std::filesystem::path> find_in_path(std::string_view name);

}  // namespace zefra
