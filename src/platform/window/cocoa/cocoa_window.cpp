#include "platform/window/cocoa/cocoa_window.h"

#include <nlohmann/json.hpp>

#include "platform/window/cocoa/apple_api.h"
#include "platform/window/cocoa/blocks.h"

namespace zefra::platform::cocoa {
namespace {

constexpr const char* kWindowDelegateClass = "ZefraWindowDelegate";

WebViewEvents* events_of(id self) { return static_cast<WebViewEvents*>(owner_of(self)); }

WindowFrame frame_of(id window) {
  const CGRect r = send(window, apple::frame);
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

void window_will_close(id self, SEL, id /*notification*/) {
  if (WebViewEvents* events = events_of(self)) events->closed();
}

void window_did_change_place(id self, SEL, id notification) {
  WebViewEvents* events = events_of(self);
  // The notification's object is the window: [notification object].
  if (events != nullptr) events->placed(frame_of(send(notification, apple::object)));
}

Class window_delegate_class() {
  if (Class existing = objc_getClass(kWindowDelegateClass)) return existing;
  ClassBuilder builder(apple::NSObject, kWindowDelegateClass);
  if (!builder.valid()) return Nil;
  builder.add_owner_slot();
  builder.add_method(apple::windowWillClose, &window_will_close);
  builder.add_method(apple::windowDidMove, &window_did_change_place);
  builder.add_method(apple::windowDidResize, &window_did_change_place);
  builder.adopt_protocol(apple::kNSWindowDelegate);
  return builder.finish();
}

}  // namespace

std::string app_origin_only(std::string_view script, std::string_view app_origin) {
  const std::string origin = nlohmann::json(std::string(app_origin)).dump();
  return "if (window.location.origin === " + origin + ") {\n" + std::string(script) + "\n}\n";
}

std::expected<std::unique_ptr<CocoaWindow>, std::string> CocoaWindow::create(
    const WindowSpec& spec, WebViewEvents& events) {
  std::unique_ptr<CocoaWindow> w(new CocoaWindow());
  w->web_delegate_ = WebDelegate::create(events);
  Class window_delegate = window_delegate_class();
  if (!w->web_delegate_ || window_delegate == Nil) {
    return std::unexpected(std::string("the window's delegate classes cannot be made"));
  }
  w->window_delegate_ = Owned(send(send(as_object(window_delegate), apple::alloc), apple::init));
  set_owner(w->window_delegate_.get(), &events);

  const CGRect content{{0, 0}, {spec.width, spec.height}};
  w->window_ = Owned(send(send(apple::NSWindow, apple::alloc),
                          apple::initWithContentRect_styleMask_backing_defer, content,
                          apple::kNSWindowStyleMaskTitled | apple::kNSWindowStyleMaskClosable |
                              apple::kNSWindowStyleMaskMiniaturizable |
                              apple::kNSWindowStyleMaskResizable,
                          apple::kNSBackingStoreBuffered, BOOL{false}));
  if (!w->window_) return std::unexpected(std::string("AppKit gave no window"));
  id window = w->window_.get();
  // The window object is this class's to release, not AppKit's when it closes.
  send(window, apple::setReleasedWhenClosed, BOOL{false});
  send(window, apple::setTitle, ns_string(spec.title).get());
  send(window, apple::setContentMinSize, CGSize{spec.min_width, spec.min_height});
  send(window, apple::setCollectionBehavior, apple::kNSWindowCollectionBehaviorFullScreenPrimary);
  if (spec.place) {
    send(window, apple::setFrame_display,
         CGRect{{spec.place->x, spec.place->y}, {spec.place->width, spec.place->height}},
         BOOL{false});
  } else {
    send(window, apple::center);
  }

  const Owned config = make_object(apple::WKWebViewConfiguration);
  id delegate = w->web_delegate_->object();
  send(config.get(), apple::setURLSchemeHandler_forURLScheme, delegate,
       ns_string(spec.app_scheme).get());
  id content_controller = send(config.get(), apple::userContentController);
  const Owned script_source =
      ns_string(app_origin_only(spec.page_api_script, spec.app_scheme + "://app"));
  const Owned script(send(send(apple::WKUserScript, apple::alloc),
                          apple::initWithSource_injectionTime_forMainFrameOnly,
                          script_source.get(), apple::kWKUserScriptInjectionTimeAtDocumentStart,
                          BOOL{true}));
  send(content_controller, apple::addUserScript, script.get());
  send(content_controller, apple::addScriptMessageHandlerWithReply_contentWorld_name, delegate,
       send(apple::WKContentWorld, apple::pageWorld), ns_string(spec.message_handler).get());

  w->web_view_ = Owned(send(send(apple::WKWebView, apple::alloc), apple::initWithFrame_configuration,
                            content, config.get()));
  if (!w->web_view_) return std::unexpected(std::string("WebKit gave no web view"));
  send(w->web_view_.get(), apple::setNavigationDelegate, delegate);
  send(w->web_view_.get(), apple::setUIDelegate, delegate);
  send(window, apple::setContentView, w->web_view_.get());
  send(window, apple::setDelegate, w->window_delegate_.get());
  return w;
}

CocoaWindow::~CocoaWindow() {
  if (window_) send(window_.get(), apple::setDelegate, nil);
  if (web_view_) {
    send(web_view_.get(), apple::setNavigationDelegate, nil);
    send(web_view_.get(), apple::setUIDelegate, nil);
  }
  if (window_delegate_) set_owner(window_delegate_.get(), nullptr);
}

void CocoaWindow::load_uri(std::string_view uri) {
  const Owned url = ns_url(uri);
  if (!url) return;
  send(web_view_.get(), apple::loadRequest,
       send(apple::NSURLRequest, apple::requestWithURL, url.get()));
}

void CocoaWindow::evaluate_script(std::string_view script, ScriptDone done) {
  const Owned source = ns_string(script);
  if (!done) {
    send(web_view_.get(), apple::evaluateJavaScript_completionHandler, source.get(), Block{});
    return;
  }
  // WebKit copies the block and runs it once the script ran or failed; this reference is
  // dropped right away.
  Block block = make_block<id, id>([done = std::move(done)](id, id error) {
    done(error == nil ? std::nullopt
                      : std::optional(to_string(send(error, apple::localizedDescription))));
  });
  send(web_view_.get(), apple::evaluateJavaScript_completionHandler, source.get(), block);
  release_block(block);
}

void CocoaWindow::present() {
  id window = window_.get();
  if (send(window, apple::isMiniaturized)) send(window, apple::deminiaturize, nil);
  send(window, apple::makeKeyAndOrderFront, nil);
  send(send(apple::NSApplication, apple::sharedApplication), apple::activateIgnoringOtherApps,
       BOOL{true});
}

WindowFrame CocoaWindow::frame() const { return frame_of(window_.get()); }

}  // namespace zefra::platform::cocoa
