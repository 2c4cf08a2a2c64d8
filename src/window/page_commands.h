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
#include <utility>

namespace zefra::window {

/// Which frame of its page a page-API message came from, as far as the toolkit can tell.
enum class FrameKind { Top, Sub, Unknown };

/// The sender of a page-API message as the toolkit reports it: `document`, the address of the
/// document that sent it (where the toolkit cannot tell, the address the view shows); `frame`;
/// and `origin`, the security origin WebKit gives the sender ("zefra://app"), when it gives one.
struct ScriptSender {
  // From the document's address alone: frame and origin unknown (WebKitGTK tells neither).
  ScriptSender(std::string_view document_address) : document(document_address) {}  // NOLINT
  ScriptSender(const char* document_address) : document(document_address) {}       // NOLINT
  ScriptSender(const std::string& document_address) : document(document_address) {}  // NOLINT
  ScriptSender(std::string_view document_address, FrameKind kind,
               std::optional<std::string> security_origin)
      : document(document_address), frame(kind), origin(std::move(security_origin)) {}
  std::string_view document;
  FrameKind frame = FrameKind::Unknown;
  std::optional<std::string> origin;
};

/// Whether `sender` may use the page API: a document of the app origin, in the top frame (or a
/// frame the toolkit cannot tell), with the app's security origin where the toolkit gives one.
bool may_use_page_api(const ScriptSender& sender);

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
