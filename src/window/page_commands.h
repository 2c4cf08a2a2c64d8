#pragma once
// Answers one message from the page API: refuses pages that may not invoke, parses the
// command, and hands it to the application's command handler. No window toolkit here.

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zefra::window {

struct InvokeRequest {
  std::string command;
  nlohmann::json args;
};

/// The largest message text the page API takes, and the deepest nesting of arrays and objects
/// in it: the commands are small, and a deeper value would overflow the stack as it is copied.
inline constexpr std::size_t kMaxInvokeBytes = 1024 * 1024;
inline constexpr std::size_t kMaxInvokeDepth = 64;

/// Parses the page API's message text: {"cmd": <string>, "args": <any>}. A text over
/// kMaxInvokeBytes, or nested deeper than kMaxInvokeDepth, is refused before it is parsed.
std::expected<InvokeRequest, std::string> parse_invoke(std::string_view message);

using CommandFn =
    std::function<std::optional<nlohmann::json>(std::string_view command, const nlohmann::json&)>;

/// The answer to one message. When `page_may_invoke` is false the message is refused without
/// being parsed and `handler` is never called. A command the handler leaves unhandled is
/// answered "command <name> not found".
std::expected<nlohmann::json, std::string> answer_invoke(bool page_may_invoke,
                                                         std::string_view message,
                                                         const CommandFn& handler);

}  // namespace zefra::window
