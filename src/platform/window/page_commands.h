#pragma once
// Answers one message from the page API: refuses pages that may not invoke, parses the
// command, and hands it to the application's command handler. No window toolkit here.

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zefra::platform::web {

struct InvokeRequest {
  std::string command;
  nlohmann::json args;
};

/// Parses the page API's message text: {"cmd": <string>, "args": <any>}.
std::expected<InvokeRequest, std::string> parse_invoke(std::string_view message);

using CommandFn =
    std::function<std::optional<nlohmann::json>(std::string_view command, const nlohmann::json&)>;

/// The answer to one message. When `page_may_invoke` is false the message is refused without
/// being parsed and `handler` is never called. A command the handler leaves unhandled is
/// answered "command <name> not found".
std::expected<nlohmann::json, std::string> answer_invoke(bool page_may_invoke,
                                                         std::string_view message,
                                                         const CommandFn& handler);

}  // namespace zefra::platform::web
