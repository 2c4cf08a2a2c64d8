#pragma once
// The launcher page's Network settings panel: reading the saved settings (never the
// password), checking a form as it is filled in, and saving it. The next run reads the file
// afresh, so Retry uses what was saved.

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zefra {

/// Answers "network_settings" ({"settings": ..., "problem": <text or null>}),
/// "check_network_settings" and "save_network_settings" in the data folder `data_dir` (args {"settings": <form>}; answer
/// null when fine, {"error": "<sentence>"} when not, nothing saved then); nullopt for other
/// commands. UI thread.
std::optional<nlohmann::json> answer_network_command(
    const std::expected<std::filesystem::path, std::string>& data_dir, std::string_view command,
    const nlohmann::json& args);

}  // namespace zefra
