#pragma once
// The delegate of one window's WKWebView: its app-scheme handler, page API message handler,
// navigation delegate, UI delegate and the delegate of its downloads, all one object of the
// class "ZefraWebViewDelegate" made at run time. Each callback becomes a WindowEvents call for
// the window core, which decides; the glue only does what WebKit needs done on the spot with
// the core's answer (answer the scheme task, call the decision block, run a panel). The app
// scheme's part is app_scheme.cpp, the downloads' part downloads.cpp.
// Main thread only.

#include <filesystem>
#include <memory>
#include <string>

#include "window/cocoa/downloads.h"
#include "window/cocoa/foundation.h"
#include "window/window_backend.h"

namespace zefra::window::cocoa {

/// What the delegate object reaches through its owner slot.
struct WebDelegateState {
  WindowEvents* events = nullptr;
  std::string label;
  /// The window a notice is shown over (an NSWindow; nil before the window exists).
  id window = nil;
  /// The user's Downloads and home folders, told to the core with each download.
  std::filesystem::path downloads_folder, home_folder;
  /// The running downloads.
  DownloadJobs downloads;
};

/// The state of the delegate object `self` (null once its WebDelegate is gone).
WebDelegateState* web_delegate_state(id self);

/// One delegate object and its state. Destroying it detaches the object first, so a callback
/// WebKit still delivers afterwards finds no state and does nothing.
class WebDelegate {
 public:
  /// Null when the class cannot be made (NSObject not loaded).
  static std::unique_ptr<WebDelegate> create(WebDelegateState state);
  ~WebDelegate();
  WebDelegate(const WebDelegate&) = delete;
  WebDelegate& operator=(const WebDelegate&) = delete;

  /// The Objective-C object to hand to WebKit in every one of the roles above.
  id object() const { return object_.get(); }
  WebDelegateState& state() { return *state_; }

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

}  // namespace zefra::window::cocoa
