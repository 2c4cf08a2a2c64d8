#include "shell/network_commands.h"

#include "network/network_settings.h"
#include "network/proxy_password.h"

namespace zefra {

std::optional<nlohmann::json> NetworkCommands::answer(std::string_view command,
                                                      const nlohmann::json& args) {
  if (command != "network_settings" && command != "check_network_settings" &&
      command != "save_network_settings" && command != "network_save_result") {
    return std::nullopt;
  }
  if (!data_dir_) return nlohmann::json{{"error", data_dir_.error()}};
  if (command == "network_save_result") {
    PageJob::Poll poll = save_.poll();
    if (poll.state == PageJob::State::Running) return nlohmann::json{{"pending", true}};
    if (poll.state == PageJob::State::Idle) return nlohmann::json{{"error", "No save was started."}};
    return std::move(poll.answer);
  }
  // The file alone: the page never sees the password, so the keyring is not asked here.
  const network::LoadedNetworkSettings saved = network::load_network_settings(*data_dir_);
  if (command == "network_settings") {
    return nlohmann::json{
        {"settings", network::settings_for_page(saved.settings)},
        {"problem", saved.problem ? nlohmann::json(*saved.problem) : nlohmann::json(nullptr)}};
  }
  if (command == "save_network_settings") return start_save(args);
  const nlohmann::json form =
      args.is_object() && args.contains("settings") ? args["settings"] : nlohmann::json(nullptr);
  auto settings = network::settings_from_page(form, saved.settings);
  if (!settings) return nlohmann::json{{"error", settings.error()}};
  return nlohmann::json(nullptr);
}

nlohmann::json NetworkCommands::start_save(const nlohmann::json& args) {
  const network::NetworkSettings saved = network::load_network_settings(*data_dir_).settings;
  const nlohmann::json form =
      args.is_object() && args.contains("settings") ? args["settings"] : nlohmann::json(nullptr);
  auto settings = network::settings_from_page(form, saved);
  if (!settings) return nlohmann::json{{"error", settings.error()}};
  auto started = save_.start([this, settings = std::move(*settings), saved] {
    auto done = network::save_settings_with_password(*data_dir_, settings, saved, keyring_);
    return done ? nlohmann::json{{"settings", network::settings_for_page(*done)}}
                : nlohmann::json{{"error", done.error()}};
  });
  if (!started) return nlohmann::json{{"error", "The settings cannot be saved: " + started.error()}};
  if (!*started) return nlohmann::json{{"error", "The settings are still being saved."}};
  return nlohmann::json{{"pending", true}};
}

}  // namespace zefra
