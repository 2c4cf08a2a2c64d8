#include "shell/network_commands.h"

#include <system_error>

#include "network/network_settings.h"
#include "network/proxy_password.h"

namespace zefra {

NetworkCommands::~NetworkCommands() {
  if (worker_.joinable()) worker_.join();
}

std::optional<nlohmann::json> NetworkCommands::answer(std::string_view command,
                                                      const nlohmann::json& args) {
  if (command != "network_settings" && command != "check_network_settings" &&
      command != "save_network_settings" && command != "network_save_result") {
    return std::nullopt;
  }
  if (!data_dir_) return nlohmann::json{{"error", data_dir_.error()}};
  if (command == "network_save_result") return save_result();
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
  std::lock_guard lock(mutex_);
  if (saving_) return nlohmann::json{{"error", "The settings are still being saved."}};
  const network::NetworkSettings saved = network::load_network_settings(*data_dir_).settings;
  const nlohmann::json form =
      args.is_object() && args.contains("settings") ? args["settings"] : nlohmann::json(nullptr);
  auto settings = network::settings_from_page(form, saved);
  if (!settings) return nlohmann::json{{"error", settings.error()}};
  // The last worker has finished (result_ was set before saving_ went false): join it before
  // its handle is reused.
  if (worker_.joinable()) worker_.join();
  result_.reset();
  try {
    worker_ = std::thread([this, settings = std::move(*settings), saved] {
      auto done = network::save_settings_with_password(*data_dir_, settings, saved, keyring_);
      nlohmann::json reply = done ? nlohmann::json{{"settings", network::settings_for_page(*done)}}
                                  : nlohmann::json{{"error", done.error()}};
      std::lock_guard done_lock(mutex_);
      result_ = std::move(reply);
      saving_ = false;
    });
  } catch (const std::system_error& e) {
    return nlohmann::json{{"error", std::string("The settings cannot be saved: ") + e.what()}};
  }
  saving_ = true;
  return nlohmann::json{{"pending", true}};
}

nlohmann::json NetworkCommands::save_result() {
  std::lock_guard lock(mutex_);
  if (saving_) return nlohmann::json{{"pending", true}};
  if (!result_) return nlohmann::json{{"error", "No save was started."}};
  nlohmann::json reply = std::move(*result_);
  result_.reset();
  return reply;
}

}  // namespace zefra
