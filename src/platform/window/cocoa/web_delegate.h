#pragma once
// The delegate of one WKWebView: its app-scheme handler, page API message handler, navigation
// delegate, UI delegate and the delegate of its downloads, all one object of the class
// "ZefraWebViewDelegate" made at run time. Each callback is translated into a WebViewEvents
// call; the few things WebKit needs done on the spot (answering the scheme task, calling a
// decision block, opening a panel) are done here with the core's answer.
// Main thread only.

#include <filesystem>
#include <map>
#include <memory>

#include "platform/window/cocoa/foundation.h"
#include "platform/window/cocoa/web_view_events.h"

namespace zefra::platform::cocoa {

/// The state the delegate object reaches through its owner slot.
struct WebDelegateState {
  WebViewEvents* events = nullptr;
  /// Where each running download (a WKDownload) is being written.
  std::map<id, std::filesystem::path> downloads;
};

/// One delegate object and its state. Destroying it detaches the object first, so a callback
/// WebKit still delivers afterwards finds no state and does nothing.
class WebDelegate {
 public:
  /// Nullopt when the class cannot be made (NSObject not loaded).
  static std::unique_ptr<WebDelegate> create(WebViewEvents& events);
  ~WebDelegate();
  WebDelegate(const WebDelegate&) = delete;
  WebDelegate& operator=(const WebDelegate&) = delete;

  /// The Objective-C object to hand to WebKit as every one of the roles above.
  id object() const { return object_.get(); }

 private:
  WebDelegate() = default;
  std::unique_ptr<WebDelegateState> state_;
  Owned object_;
};

/// The class itself, registered on first use. Nil when NSObject is not loaded.
Class web_delegate_class();

/// "zefra://app" for a page of the app's own origin, "http://127.0.0.1:8123" for the studio:
/// a WKSecurityOrigin as text.
std::string origin_text(id security_origin);

}  // namespace zefra::platform::cocoa
