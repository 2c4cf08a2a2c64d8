#include "window/page_commands.h"

#include <algorithm>

#include "window/app_origin.h"

namespace zefra::window {

namespace {

// The deepest nesting of arrays and objects in JSON text, counted outside strings (a bracket
// in a string is text); stops counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::expected<InvokeRequest, std::string> parse_invoke(std::string_view message) {
  if (message.size() > kMaxInvokeBytes) {
    return std::unexpected(std::string("command message too large"));
  }
  if (nesting_depth(message, kMaxInvokeDepth) > kMaxInvokeDepth) {
    return std::unexpected(std::string("command message nested too deeply"));
  }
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

bool may_use_page_api(const ScriptSender& sender) {
  if (sender.frame == FrameKind::Sub || !is_app_origin(sender.document)) return false;
  // WebKit's security origin of the app's pages is "zefra://app": the prefix without its slash.
  if (sender.origin && *sender.origin + "/" != kAppOriginPrefix) return false;
  return true;
}

}  // namespace zefra::window
