#pragma once
// The web view's features beyond navigation on macOS: element full screen (off in WKWebView
// unless turned on), the Web Inspector (Safari's Develop menu lists an inspectable web view),
// and the pages' camera and microphone requests, handed to the core. Glue only; main thread.

#include "window/cocoa/objc_runtime.h"
#include "window/window_backend.h"

namespace zefra::window::cocoa {

/// Before the web view is made from `configuration` (a WKWebViewConfiguration).
void configure_web_features(id configuration, const WindowSpec& ws);
/// Once `web_view` (a WKWebView) exists.
void configure_web_view(id web_view, const WindowSpec& ws);
/// The web view delegate's methods for these features (web_delegate.cpp's class).
void add_web_feature_methods(ClassBuilder& builder);

}  // namespace zefra::window::cocoa
