#include "shell/network_commands.h"

#include "network/network_settings.h"

namespace zefra {

std::optional<nlohmann::json> answer_network_command(
    const std::expected<std::filesystem::path, std::string>& data_dir, std::string_view command,
    const nlohmann::json& args) {
  if (command != "network_settings" && command != "check_network_settings" &&
      command != "save_network_settings") {
    return std::nullopt;
  }
  if (!data_dir) return nlohmann::json{{"error", data_dir.error()}};
  const std::filesystem::path& data = *data_dir;
  const LoadedNetworkSettings saved = load_network_settings(data);
  if (command == "network_settings") {
    return nlohmann::json{
        {"settings", settings_for_page(saved.settings)},
        {"problem", saved.problem ? nlohmann::json(*saved.problem) : nlohmann::json(nullptr)}};
  }
  const nlohmann::json form =
      args.is_object() && args.contains("settings") ? args["settings"] : nlohmann::json(nullptr);
  auto settings = settings_from_page(form, saved.settings);
  if (!settings) return nlohmann::json{{"error", settings.error()}};
  if (command == "check_network_settings") return nlohmann::json(nullptr);
  if (auto r = save_network_settings(data, *settings); !r) {
    return nlohmann::json{{"error", r.error()}};
  }
  return nlohmann::json{{"settings", settings_for_page(*settings)}};
}

}  // namespace zefra
