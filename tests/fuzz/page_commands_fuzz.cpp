// Messages of the page API: nothing past the nesting or size limit is parsed, and what is
// parsed reaches the handler as a command with a name, whose arguments can be copied and
// written out (a deep value would overflow the stack doing either).
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "window/page_commands.h"

using zefra::fuzz::check;
using namespace zefra::window;

namespace {

// Deepest nesting outside strings, counted independently of the parser's own check.
std::size_t depth_of(std::string_view text) {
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
    if (c == '"') in_string = true;
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  const bool may_invoke = in.flag();
  const std::string_view message = in.rest();
  bool called = false;
  const CommandFn handler = [&](std::string_view command,
                                const nlohmann::json& args) -> std::optional<nlohmann::json> {
    called = true;
    check(!command.empty(), "a command without a name", message);
    nlohmann::json copy = args;
    (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (command == "unknown") return std::nullopt;
    return copy;
  };
  const auto answer = answer_invoke(may_invoke, message, handler);
  check(may_invoke || (!called && !answer), "a page that may not invoke reached the handler",
        message);
  if (called) {
    check(message.size() <= kMaxInvokeBytes && depth_of(message) <= kMaxInvokeDepth,
          "a message past the limits was parsed", message);
  }
  return 0;
}
