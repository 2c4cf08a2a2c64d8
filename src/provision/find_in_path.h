#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zefra {

/// First regular file named `name` in PATH, then the fixed tool folders, then $HOME/.local/bin.
/// On macOS a stub of the developer tools in /usr/bin is passed over (is_developer_tool_stub).
/// The path is returned as formed (not made absolute).
std::optional<std::filesystem::path> find_in_path(std::string_view name);

}  // namespace zefra
