#pragma once
// The launcher page's desktop actions that need the shell, answered for page commands of the
// app origin: `open_data_folder` shows the per-user data folder and `open_logs_folder` its
// logs folder (each made first if missing) in the file manager, answering null when done
// and {"error": "<why>"} when not. (Copying the
// log needs nothing of the shell: the app origin is a secure context and the page writes
// the clipboard itself.)

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "window/window_shell.h"

namespace zefra {

/// The answer to `command` when it is the above, else nullopt; `data_dir` is the data folder
/// (or why it is unknown). UI thread.
std::optional<nlohmann::json> answer_desktop_command(
    const window::AppHandle& app,
    const std::expected<std::filesystem::path, std::string>& data_dir, std::string_view command,
    const nlohmann::json& args);

}  // namespace zefra
