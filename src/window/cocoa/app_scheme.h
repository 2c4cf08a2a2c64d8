#pragma once
// The app scheme of a web view (WKURLSchemeHandler, on the web view's delegate object): every
// request is answered from the core's pages (WindowEvents::on_app_request). Main thread.

#include "window/cocoa/objc_runtime.h"

namespace zefra::window::cocoa {

/// Adds the WKURLSchemeHandler methods to the web view delegate's class (web_delegate.cpp).
void add_app_scheme_methods(ClassBuilder& builder);

}  // namespace zefra::window::cocoa
