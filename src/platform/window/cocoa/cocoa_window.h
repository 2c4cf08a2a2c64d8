#pragma once
// One window of the app: an NSWindow holding a WKWebView, with the web view's delegate
// (web_delegate.h) and the window's own delegate reporting to one WebViewEvents. These are the
// toolkit primitives the window core drives: create, load an address, evaluate a script,
// present, report the place. Main thread only.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window/cocoa/foundation.h"
#include "platform/window/cocoa/web_delegate.h"
#include "platform/window/cocoa/web_view_events.h"

namespace zefra::platform::cocoa {

struct WindowSpec {
  std::string title;
  double width = 1024, height = 768;         // content size, points
  double min_width = 0, min_height = 0;      // minimum content size
  std::optional<WindowFrame> place;          // the remembered frame, when the core has one
  std::string app_scheme;                    // served by WebViewEvents::scheme_request
  std::string message_handler;               // the page API's handler name
  std::string page_api_script;               // injected at document start, main frame only
};

class CocoaWindow {
 public:
  /// Creates the window and its web view, hidden; `events` must outlive the window. An error
  /// when AppKit or WebKit did not give the objects.
  static std::expected<std::unique_ptr<CocoaWindow>, std::string> create(const WindowSpec& spec,
                                                                        WebViewEvents& events);
  ~CocoaWindow();
  CocoaWindow(const CocoaWindow&) = delete;
  CocoaWindow& operator=(const CocoaWindow&) = delete;

  /// Loads `uri` in the web view as the shell's own navigation.
  void load_uri(std::string_view uri);
  /// Called once a script ran: nullopt, or the error WebKit reported (a script that threw).
  using ScriptDone = std::function<void(std::optional<std::string> error)>;
  /// Evaluates `script` in the page on show; its value is not reported, an error is to `done`.
  void evaluate_script(std::string_view script, ScriptDone done = {});
  /// Shows the window, brings it to the front (out of the Dock if minimised) and focuses it.
  void present();
  /// The window's frame now.
  WindowFrame frame() const;

  id window() const { return window_.get(); }
  id web_view() const { return web_view_.get(); }

 private:
  CocoaWindow() = default;
  std::unique_ptr<WebDelegate> web_delegate_;
  Owned window_delegate_;
  Owned window_;
  Owned web_view_;
};

/// The page API script for the Cocoa web view: `script` runs only in documents of
/// `app_origin` ("zefra://app"), as WebKitGTK's allow list does on Linux (WKUserScript has
/// none).
std::string app_origin_only(std::string_view script, std::string_view app_origin);

}  // namespace zefra::platform::cocoa
