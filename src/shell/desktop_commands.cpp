#include "shell/desktop_commands.h"

#include <system_error>

#include "common/fs_util.h"
#include "common/settings.h"

namespace zefra {
namespace {

nlohmann::json failed(const std::string& why) {
  return nlohmann::json{{"error", why}};
}

/// Shows `sub` of the data folder ("" for the folder itself).
nlohmann::json open_data_subfolder(const platform::AppHandle& app,
                                   const std::expected<std::filesystem::path, std::string>& data,
                                   std::string_view sub) {
  if (!data) return failed(data.error());
  const std::filesystem::path dir = sub.empty() ? *data : *data / sub;
  // Before the first run has made it there is nothing to show but an empty folder; making
  // it here lets the user see where everything will go.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return failed(os_error_text(ec));
  auto opened = app.open_folder(dir);
  return opened ? nlohmann::json(nullptr) : failed(opened.error());
}

}  // namespace

std::optional<nlohmann::json> answer_desktop_command(
    const platform::AppHandle& app,
    const std::expected<std::filesystem::path, std::string>& data_dir, std::string_view command,
    const nlohmann::json&) {
  if (command == "open_data_folder") return open_data_subfolder(app, data_dir, "");
  if (command == "open_logs_folder") return open_data_subfolder(app, data_dir, settings::kLogsDir);
  return std::nullopt;
}

}  // namespace zefra
