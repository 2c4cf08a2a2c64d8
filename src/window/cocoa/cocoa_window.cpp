#include "window/cocoa/cocoa_window.h"

#include <nlohmann/json.hpp>

#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"
#include "window/cocoa/present_window.h"
#include "window/cocoa/web_features.h"

namespace zefra::window::cocoa {

/// What the window's delegate object reaches through its owner slot.
struct WindowDelegateState {
  WindowEvents* events = nullptr;
  std::string label;
  std::function<void()> closing;
};

namespace {

constexpr const char* kWindowDelegateClass = "ZefraWindowDelegate";

WindowDelegateState* state_of(id self) {
  return static_cast<WindowDelegateState*>(owner_of(self));
}

double primary_screen_height() {
  id screens = send(apple::NSScreen, apple::screens);
  if (screens == nil || send(screens, apple::count) == 0) return 0;
  return send(send(screens, apple::objectAtIndex, NSUInteger{0}), apple::frame).size.height;
}

/// The window's place: its frame's top left and its content size, in the core's coordinates.
Rect place_of(id window) {
  const CGRect frame = send(window, apple::frame);
  const CGRect content = send(window, apple::contentRectForFrameRect, frame);
  Rect r = to_core(frame, primary_screen_height());
  r.width = static_cast<int>(content.size.width);
  r.height = static_cast<int>(content.size.height);
  return r;
}

void report_state(WindowDelegateState& state, id window) {
  const bool fullscreen = (send(window, apple::styleMask) & apple::kNSWindowStyleMaskFullScreen) != 0;
  const bool zoomed = !fullscreen && send(window, apple::isZoomed);
  state.events->on_window_state(state.label, zoomed, zoomed || fullscreen);
}

void window_will_close(id self, SEL, id /*notification*/) {
  WindowDelegateState* state = state_of(self);
  if (state == nullptr) return;
  // Copied first: `closing` hands the window (and this state) to the backend's keeping.
  WindowEvents* events = state->events;
  const std::string label = state->label;
  if (state->closing) state->closing();
  events->on_window_closed(label);
}

void window_did_move(id self, SEL, id notification) {
  if (WindowDelegateState* state = state_of(self)) {
    state->events->on_window_moved(state->label, place_of(send(notification, apple::object)));
  }
}

void window_did_resize(id self, SEL, id notification) {
  if (WindowDelegateState* state = state_of(self)) {
    id window = send(notification, apple::object);
    state->events->on_window_moved(state->label, place_of(window));
    report_state(*state, window);
  }
}

void window_full_screen_changed(id self, SEL, id notification) {
  if (WindowDelegateState* state = state_of(self)) {
    report_state(*state, send(notification, apple::object));
  }
}

Class window_delegate_class() {
  if (Class existing = objc_getClass(kWindowDelegateClass)) return existing;
  ClassBuilder builder(apple::NSObject, kWindowDelegateClass);
  if (!builder.valid()) return Nil;
  builder.add_owner_slot();
  builder.add_method(apple::windowWillClose, &window_will_close);
  builder.add_method(apple::windowDidMove, &window_did_move);
  builder.add_method(apple::windowDidResize, &window_did_resize);
  builder.add_method(apple::windowDidEnterFullScreen, &window_full_screen_changed);
  builder.add_method(apple::windowDidExitFullScreen, &window_full_screen_changed);
  builder.adopt_protocol(apple::kNSWindowDelegate);
  return builder.finish();
}

/// Until the page paints, and around it when scrolled past its edges, the web view shows the
/// window's colour (the launcher's), not white.
void match_background(id web_view, id color) {
  if (send(web_view, apple::respondsToSelector, apple::setUnderPageBackgroundColor.sel())) {
    send(web_view, apple::setUnderPageBackgroundColor, color);
  }
  // Key-value coding of a key WebKit does not have would throw: asked only when it has it.
  if (send(web_view, apple::respondsToSelector, apple::setDrawsBackgroundPrivate.sel())) {
    send(web_view, apple::setValue_forKey, send(apple::NSNumber, apple::numberWithBool, BOOL{false}),
         ns_string("drawsBackground").get());
  }
}

void place_at(id window, const Rect& at) {
  send(window, apple::setContentSize, CGSize{double(at.width), double(at.height)});
  send(window, apple::setFrameTopLeftPoint, to_appkit_top_left(at.x, at.y, primary_screen_height()));
}

}  // namespace

Rect to_core(const CGRect& appkit, double primary_height) {
  return Rect{static_cast<int>(appkit.origin.x),
              static_cast<int>(primary_height - (appkit.origin.y + appkit.size.height)),
              static_cast<int>(appkit.size.width), static_cast<int>(appkit.size.height)};
}

CGPoint to_appkit_top_left(int x, int y, double primary_height) {
  return CGPoint{double(x), primary_height - double(y)};
}

std::vector<Rect> screen_work_areas() {
  std::vector<Rect> areas;
  id screens = send(apple::NSScreen, apple::screens);
  const double height = primary_screen_height();
  const NSUInteger n = screens ? send(screens, apple::count) : 0;
  for (NSUInteger i = 0; i < n; ++i) {
    areas.push_back(to_core(send(send(screens, apple::objectAtIndex, i), apple::visibleFrame), height));
  }
  return areas;
}

std::string only_in_documents_of(std::string_view script, std::string_view prefix) {
  const std::string quoted = nlohmann::json(std::string(prefix)).dump();
  return "if (window.location.href.startsWith(" + quoted + ")) {\n" + std::string(script) +
         "\n}\n";
}

std::expected<std::unique_ptr<CocoaWindow>, std::string> CocoaWindow::create(
    const WindowSpec& ws, WindowEvents& events, std::string_view scheme,
    const UserFolders& folders, std::function<void()> closing) {
  std::unique_ptr<CocoaWindow> w(new CocoaWindow());
  WebDelegateState web_state;
  web_state.events = &events;
  web_state.label = ws.label;
  web_state.downloads_folder = folders.downloads;
  web_state.home_folder = folders.home;
  w->web_delegate_ = WebDelegate::create(std::move(web_state));
  Class window_delegate = window_delegate_class();
  if (!w->web_delegate_ || window_delegate == Nil) {
    return std::unexpected(std::string("the window's delegate classes cannot be made"));
  }
  w->window_state_ = std::make_unique<WindowDelegateState>(
      WindowDelegateState{&events, ws.label, std::move(closing)});
  w->window_delegate_ = Owned(send(send(as_object(window_delegate), apple::alloc), apple::init));
  set_owner(w->window_delegate_.get(), w->window_state_.get());

  const CGRect content{{0, 0}, {double(ws.size.width), double(ws.size.height)}};
  w->window_ = Owned(send(send(apple::NSWindow, apple::alloc),
                          apple::initWithContentRect_styleMask_backing_defer, content,
                          apple::kNSWindowStyleMaskTitled | apple::kNSWindowStyleMaskClosable |
                              apple::kNSWindowStyleMaskMiniaturizable |
                              apple::kNSWindowStyleMaskResizable,
                          apple::kNSBackingStoreBuffered, BOOL{false}));
  if (!w->window_) return std::unexpected(std::string("AppKit gave no window"));
  id window = w->window_.get();
  w->web_delegate_->state().window = window;
  // The window object is this class's to release, not AppKit's when it closes.
  send(window, apple::setReleasedWhenClosed, BOOL{false});
  send(window, apple::setTitle, ns_string(ws.title).get());
  send(window, apple::setContentMinSize,
       CGSize{double(ws.minimum.width), double(ws.minimum.height)});
  send(window, apple::setCollectionBehavior, apple::kNSWindowCollectionBehaviorFullScreenPrimary);
  id background = send(apple::NSColor, apple::colorWithSRGBRed_green_blue_alpha,
                      ws.background.r / 255.0, ws.background.g / 255.0, ws.background.b / 255.0,
                      ws.background.a / 255.0);
  send(window, apple::setBackgroundColor, background);
  if (ws.at) {
    place_at(window, *ws.at);
  } else if (ws.centered) {
    send(window, apple::center);
  }

  const Owned config = make_object(apple::WKWebViewConfiguration);
  configure_web_features(config.get(), ws);
  id delegate = w->web_delegate_->object();
  send(config.get(), apple::setURLSchemeHandler_forURLScheme, delegate, ns_string(scheme).get());
  if (ws.page_api) {
    id content_controller = send(config.get(), apple::userContentController);
    const Owned source =
        ns_string(only_in_documents_of(ws.page_api->script, ws.page_api->origin_prefix));
    const Owned script(send(send(apple::WKUserScript, apple::alloc),
                            apple::initWithSource_injectionTime_forMainFrameOnly, source.get(),
                            apple::kWKUserScriptInjectionTimeAtDocumentStart, BOOL{true}));
    send(content_controller, apple::addUserScript, script.get());
    send(content_controller, apple::addScriptMessageHandlerWithReply_contentWorld_name, delegate,
         send(apple::WKContentWorld, apple::pageWorld), ns_string(ws.page_api->handler).get());
  }

  w->web_view_ = Owned(send(send(apple::WKWebView, apple::alloc), apple::initWithFrame_configuration,
                            content, config.get()));
  if (!w->web_view_) return std::unexpected(std::string("WebKit gave no web view"));
  match_background(w->web_view_.get(), background);
  configure_web_view(w->web_view_.get(), ws);
  send(w->web_view_.get(), apple::setNavigationDelegate, delegate);
  send(w->web_view_.get(), apple::setUIDelegate, delegate);
  send(window, apple::setContentView, w->web_view_.get());
  send(window, apple::setDelegate, w->window_delegate_.get());
  send(window, apple::makeKeyAndOrderFront, nil);
  if (ws.maximized) send(window, apple::zoom, nil);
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

void CocoaWindow::reload() { send(web_view_.get(), apple::reload); }

std::string CocoaWindow::current_uri() const { return url_text(send(web_view_.get(), apple::URL)); }

void CocoaWindow::evaluate_script(std::string_view script, std::function<void()> done) {
  const Owned source = ns_string(script);
  if (!done) {
    send(web_view_.get(), apple::evaluateJavaScript_completionHandler, source.get(), Block{});
    return;
  }
  // WebKit copies the block and runs it once the script ran or failed; this reference is
  // dropped right away.
  Block block = make_block<void(id, id)>([done = std::move(done)](id, id) { done(); });
  send(web_view_.get(), apple::evaluateJavaScript_completionHandler, source.get(), block);
  release_block(block);
}

void CocoaWindow::present() { present_window(window_.get()); }

double CocoaWindow::zoom() const { return send(web_view_.get(), apple::pageZoom); }

void CocoaWindow::set_zoom(double level) { send(web_view_.get(), apple::setPageZoom, level); }

void CocoaWindow::toggle_fullscreen() { send(window_.get(), apple::toggleFullScreen, nil); }

void CocoaWindow::close() { send(window_.get(), apple::close); }

}  // namespace zefra::window::cocoa
