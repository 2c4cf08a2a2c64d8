// The web view's features beyond navigation on macOS: the Web Inspector is Safari's (its
// Develop menu lists an inspectable web view), and permission questions.

#include "window/cocoa/cocoa_backend.h"

namespace zefra::window::cocoa {

void CocoaBackend::show_inspector(std::string_view) {
  // Nothing to show from here: WKWebView opens its inspector from Safari's Develop menu.
}

void CocoaBackend::ask_permission(std::string_view, const PermissionQuestion&,
                                  std::function<void(std::optional<bool>)> answer) {
  // No question is shown on macOS yet: the request is refused for this time.
  answer(std::nullopt);
}

}  // namespace zefra::window::cocoa
