#pragma once
// The launcher page's Network settings panel: reading the saved settings (never the
// password), checking a form as it is filled in, and saving it. The next run reads the file
// afresh, so Retry uses what was saved.
//
// Page commands are answered on the UI thread, which must never wait, and saving may wait for
// the keyring (it may ask the user to unlock it): "save_network_settings" checks the form at
// once and saves on a thread of its own, answering {"pending": true}; the page then asks
// "network_save_result" until the answer is no longer pending.

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "network/proxy_keyring.h"
#include "shell/page_job.h"

namespace zefra {

class NetworkCommands {
 public:
  /// Settings in the data folder `data_dir` (or why it is unknown); passwords in `keyring`.
  NetworkCommands(std::expected<std::filesystem::path, std::string> data_dir,
                  network::Keyring keyring)
      : data_dir_(std::move(data_dir)), keyring_(std::move(keyring)) {}
  /// Answers "network_settings" ({"settings": ..., "problem": <text or null>}),
  /// "check_network_settings" (args {"settings": <form>}: null when fine, {"error":
  /// "<sentence>"} when not), "save_network_settings" (the same args: {"error": ...} at once
  /// for a form with a problem, else {"pending": true}) and "network_save_result"
  /// ({"pending": true}, then once {"settings": ...} or {"error": ...}; nothing saved then);
  /// nullopt for other commands. UI thread; never waits for the keyring.
  std::optional<nlohmann::json> answer(std::string_view command, const nlohmann::json& args);

 private:
  nlohmann::json start_save(const nlohmann::json& args);

  std::expected<std::filesystem::path, std::string> data_dir_;
  network::Keyring keyring_;
  PageJob save_;  // last: waits for a save still under way before the rest goes
};

}  // namespace zefra
