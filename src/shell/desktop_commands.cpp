#include "shell/desktop_commands.h"

#include <system_error>

#include "common/fs_util.h"

namespace zefra {
namespace {

// The page only ever sends its log; far more than that is not a log.
constexpr std::size_t kMaxClipboardText = std::size_t{64} << 20;

nlohmann::json failed(const std::string& why) {
  return nlohmann::json{{"error", why}};
}

nlohmann::json done(const std::expected<void, std::string>& result) {
  return result ? nlohmann::json(nullptr) : failed(result.error());
}

nlohmann::json open_data_folder(const platform::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return failed(dir.error());
  // Before the first run has made it there is nothing to show but an empty folder; making
  // it here lets the user see where everything will go.
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return failed(os_error_text(ec));
  return done(app.core().open_folder(*dir));
}

nlohmann::json copy_to_clipboard(const platform::AppHandle& app, const nlohmann::json& args) {
  const auto text = args.is_object() ? args.find("text") : args.end();
  if (!args.is_object() || text == args.end() || !text->is_string()) {
    return failed("copy_to_clipboard needs {\"text\": <string>}");
  }
  const auto& value = text->get_ref<const std::string&>();
  if (value.size() > kMaxClipboardText) return failed("the text is too long for the clipboard");
  return done(app.core().copy_text(value));
}

}  // namespace

std::optional<nlohmann::json> answer_desktop_command(const platform::AppHandle& app,
                                                     std::string_view command,
                                                     const nlohmann::json& args) {
  if (command == "open_data_folder") return open_data_folder(app);
  if (command == "copy_to_clipboard") return copy_to_clipboard(app, args);
  return std::nullopt;
}

}  // namespace zefra
