#include "platform/window/page_commands.h"

namespace zefra::platform::web {

std::expected<InvokeRequest, std::string> parse_invoke(std::string_view message) {
  auto j = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    return std::unexpected(std::string("malformed command message"));
  }
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string("malformed command message"));
  }
  auto args = j.find("args");
  return InvokeRequest{cmd->get<std::string>(), args == j.end() ? nlohmann::json(nullptr) : *args};
}

std::expected<nlohmann::json, std::string> answer_invoke(bool page_may_invoke,
                                                         std::string_view message,
                                                         const CommandFn& handler) {
  if (!page_may_invoke) return std::unexpected(std::string("this page may not invoke commands"));
  auto request = parse_invoke(message);
  if (!request) return std::unexpected(request.error());
  std::optional<nlohmann::json> result;
  if (handler) result = handler(request->command, request->args);
  if (!result) return std::unexpected("command " + request->command + " not found");
  return std::move(*result);
}

}  // namespace zefra::platform::web
