#include "shell/desktop_commands.h"

#include <system_error>

#include "common/fs_util.h"
#include "shell/log_folder.h"

namespace zefra {
namespace {

nlohmann::json failed(const std::string& why) {
  return nlohmann::json{{"error", why}};
}

/// Shows the folder `where` makes of the data folder.
nlohmann::json open_data_subfolder(
    const window::AppHandle& app, const std::expected<std::filesystem::path, std::string>& data,
    std::filesystem::path (*where)(const std::filesystem::path& data_dir)) {
  if (!data) return failed(data.error());
  const std::filesystem::path dir = where(*data);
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
    const window::AppHandle& app,
    const std::expected<std::filesystem::path, std::string>& data_dir, std::string_view command,
    const nlohmann::json&) {
  if (command == "open_data_folder") {
    return open_data_subfolder(app, data_dir,
                               [](const std::filesystem::path& data) { return data; });
  }
  if (command == "open_logs_folder") return open_data_subfolder(app, data_dir, &log_folder);
  return std::nullopt;
}

}  // namespace zefra
