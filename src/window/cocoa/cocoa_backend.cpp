#include "window/cocoa/cocoa_backend.h"

#include "window/cocoa/app_menu.h"
#include "window/cocoa/website_data.h"
#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"
#include "window/cocoa/key_bindings.h"
#include "window/cocoa/open_folder.h"
#include "window/cocoa/present_window.h"
#include "window/cocoa/web_process_recovery.h"
#include "window/cocoa/web_proxy.h"

namespace zefra::window::cocoa {
namespace {

constexpr const char* kAppDelegateClass = "ZefraAppDelegate";

CocoaBackend* backend_of(id self) { return static_cast<CocoaBackend*>(owner_of(self)); }

// The app menu's Quit reaches here through NSApplication's terminate:. Terminating would end
// the process without the core's exit: the core exits instead, and the run loop returns.
NSUInteger should_terminate(id self, SEL, id) {
  if (CocoaBackend* backend = backend_of(self)) backend->quit_requested();
  return apple::kNSTerminateCancel;
}

// The Dock's Quit, `quit app` from a script, and a logout or restart send the quit Apple event.
// Answered without an error, the sender (the login window at a logout) goes on and waits for
// the process to end, which it does once the core's exit has run.
void handle_quit_event(id self, SEL, id /*event*/, id /*reply*/) {
  if (CocoaBackend* backend = backend_of(self)) backend->quit_requested();
}

// AppKit installs its own quit handler while launching (it calls terminate:, whose answer can
// only end the process or cancel the logout); this one takes its place, from the moment
// Apple's event handling guide names, and again once launching finished, whichever order
// AppKit installs its own in.
void handle_quit_events(id delegate) {
  send(send(apple::NSAppleEventManager, apple::sharedAppleEventManager),
       apple::setEventHandler_andSelector_forEventClass_andEventID, delegate,
       apple::handleQuitEvent_withReplyEvent.sel(), apple::kCoreEventClass,
       apple::kAEQuitApplication);
}

void will_finish_launching(id self, SEL, id) { handle_quit_events(self); }

// Started from a terminal or the build folder, the app is not made active by anyone else.
void did_finish_launching(id self, SEL, id) {
  if (backend_of(self) == nullptr) return;
  handle_quit_events(self);
  activate_app(send(apple::NSApplication, apple::sharedApplication));
}

// Closing the last window is the core's to act on (on_window_closed).
BOOL terminate_after_last_window(id, SEL, id) { return BOOL{false}; }

// The window keeps no state AppKit would restore; saying so stops macOS 14's warning about
// insecure restorable state.
BOOL supports_secure_restorable_state(id, SEL, id) { return BOOL{true}; }

Class app_delegate_class() {
  if (Class existing = objc_getClass(kAppDelegateClass)) return existing;
  ClassBuilder builder(apple::NSObject, kAppDelegateClass);
  if (!builder.valid()) return Nil;
  builder.add_owner_slot();
  builder.add_method(apple::applicationShouldTerminate, &should_terminate);
  builder.add_method(apple::applicationShouldTerminateAfterLastWindowClosed,
                     &terminate_after_last_window);
  builder.add_method(apple::applicationWillFinishLaunching, &will_finish_launching);
  builder.add_method(apple::applicationDidFinishLaunching, &did_finish_launching);
  builder.add_method(apple::applicationSupportsSecureRestorableState,
                     &supports_secure_restorable_state);
  builder.add_method(apple::handleQuitEvent_withReplyEvent, &handle_quit_event);
  builder.adopt_protocol(apple::kNSApplicationDelegate);
  return builder.finish();
}

}  // namespace

CocoaBackend::CocoaBackend(std::unique_ptr<MainQueue> queue, id application,
                           std::string product_name, UserFolders folders, WebProxy proxy)
    : queue_(std::move(queue)),
      application_(application),
      product_name_(std::move(product_name)),
      folders_(std::move(folders)),
      proxy_(std::move(proxy)) {}

CocoaBackend::~CocoaBackend() {
  launch_pool_.reset();  // when the loop never ran
  if (key_monitor_) send(apple::NSEvent, apple::removeMonitor, key_monitor_.get());
  if (app_delegate_) {
    send(send(apple::NSAppleEventManager, apple::sharedAppleEventManager),
         apple::removeEventHandlerForEventClass_andEventID, apple::kCoreEventClass,
         apple::kAEQuitApplication);
    send(application_, apple::setDelegate, nil);
    set_owner(app_delegate_.get(), nullptr);
  }
}

bool CocoaBackend::post(std::function<void()> task) { return queue_->post(std::move(task)); }

std::function<void()> CocoaBackend::after(std::chrono::milliseconds delay,
                                          std::function<void()> fire) {
  return queue_->after(delay, std::move(fire));
}

std::expected<void, std::string> CocoaBackend::watch_signals(std::span<const int> signals,
                                                             std::function<void()> on_signal) {
  return queue_->watch_signals(signals, std::move(on_signal));
}

void CocoaBackend::start(WindowEvents& events, std::string_view scheme) {
  events_ = &events;
  scheme_ = std::string(scheme);
  launch_pool_ = std::make_unique<AutoreleasePool>();
  // A regular app: a Dock icon, a menu bar, and windows that take the focus, also when the
  // executable is started outside its bundle. Only now: a second launch, which only raises
  // the first and never starts, shows no Dock icon.
  send(application_, apple::setActivationPolicy, apple::kNSApplicationActivationPolicyRegular);
  menu_ = install_main_menu(application_, product_name_);
  if (Class cls = app_delegate_class()) {
    app_delegate_ = Owned(send(send(as_object(cls), apple::alloc), apple::init));
    set_owner(app_delegate_.get(), this);
    send(application_, apple::setDelegate, app_delegate_.get());
  }
  // Key presses reach the core before the page and the menu: a key it takes never arrives.
  Block on_key = make_block<id(id)>([this](id event) -> id {
    const std::string label = label_of(send(event, apple::window));
    if (label.empty() || events_ == nullptr) return event;
    const window::KeyPress press = key_press_of(
        to_string(send(event, apple::charactersIgnoringModifiers)), send(event, apple::modifierFlags));
    return events_->on_key(label, press) ? nil : event;
  });
  key_monitor_ = retained(send(apple::NSEvent, apple::addLocalMonitorForEventsMatchingMask_handler,
                               apple::kNSEventMaskKeyDown, on_key));
  release_block(on_key);
}

void CocoaBackend::run_loop() {
  launch_pool_.reset();
  send(application_, apple::run);
  queue_->stop();
}

void CocoaBackend::quit_requested() {
  if (events_ != nullptr) {
    events_->on_quit_requested();
  } else {
    quit_loop();
  }
}

void CocoaBackend::quit_loop() {
  // A modal loop (a page's alert or file chooser, the give-up message without a window) ends
  // first: stop: would end only it, and the main loop would go on. The main loop is stopped
  // once the modal loop has returned.
  if (send(application_, apple::modalWindow) != nil) {
    send(application_, apple::abortModal);
    wake_loop();  // the modal loop sees the abort once it has an event
    (void)queue_->after(std::chrono::milliseconds(20), [this] { quit_loop(); });
    return;
  }
  send(application_, apple::stop, nil);
  wake_loop();
}

void CocoaBackend::wake_loop() {
  // stop: and abortModal take effect once an event has been handled; outside AppKit's event
  // handling (a signal, a posted task) one is sent so that they act now.
  id wake = send(apple::NSEvent, apple::otherEventWithType, apple::kNSEventTypeApplicationDefined,
                 CGPoint{0, 0}, NSUInteger{0}, 0.0, NSInteger{0}, static_cast<id>(nil),
                 static_cast<short>(0), NSInteger{0}, NSInteger{0});
  if (wake != nil) send(application_, apple::postEvent_atStart, wake, BOOL{true});
}

std::vector<Rect> CocoaBackend::work_areas() { return screen_work_areas(); }

void CocoaBackend::create_window(const WindowSpec& ws) {
  if (events_ == nullptr || window(ws.label) != nullptr) return;
  const std::string label = ws.label;
  auto made = CocoaWindow::create(ws, *events_, scheme_, folders_,
                                  [this, label] { forget_window(label); });
  if (!made) {
    // The core hears of a window that never came as of one that closed.
    events_->on_window_closed(label);
    return;
  }
  apply_web_proxy(web_view_data_store((*made)->web_view()), proxy_);
  windows_.emplace(label, std::move(*made));
}

void CocoaBackend::forget_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  closed_.push_back(std::move(it->second));
  windows_.erase(it);
  // Freed once AppKit is done closing it, from the queue.
  post([this] { closed_.clear(); });
}

std::string CocoaBackend::label_of(id window) const {
  for (const auto& [label, w] : windows_) {
    if (w->window() == window) return label;
  }
  return {};
}

CocoaWindow* CocoaBackend::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void CocoaBackend::destroy_window(std::string_view label) {
  if (CocoaWindow* w = window(label)) w->close();
}

void CocoaBackend::load_uri(std::string_view label, std::string_view uri) {
  if (CocoaWindow* w = window(label)) w->load_uri(uri);
}

void CocoaBackend::reload(std::string_view label) {
  if (CocoaWindow* w = window(label)) w->reload();
}

std::string CocoaBackend::current_uri(std::string_view label) {
  CocoaWindow* w = window(label);
  return w ? w->current_uri() : std::string();
}

void CocoaBackend::evaluate(std::string_view label, std::string_view script,
                            std::function<void()> done) {
  if (CocoaWindow* w = window(label)) {
    w->evaluate_script(script, std::move(done));
  } else if (done) {
    done();  // the page went away
  }
}

void CocoaBackend::set_cookie(const ShellCookie& cookie, std::function<void()> done) {
  add_shell_cookie(cookie, std::move(done));
}

void CocoaBackend::clear_website_data(std::function<void()> done) {
  cocoa::clear_website_data(std::move(done));
}

void CocoaBackend::present(std::string_view label) {
  if (CocoaWindow* w = window(label)) w->present();
}

double CocoaBackend::zoom(std::string_view label) {
  CocoaWindow* w = window(label);
  return w ? w->zoom() : 1.0;
}

void CocoaBackend::set_zoom(std::string_view label, double level) {
  if (CocoaWindow* w = window(label)) w->set_zoom(level);
}

void CocoaBackend::toggle_fullscreen(std::string_view label) {
  if (CocoaWindow* w = window(label)) w->toggle_fullscreen();
}

std::expected<void, std::string> CocoaBackend::open_outside(std::string_view, std::string_view uri) {
  if (!open_with_workspace(uri)) {
    return std::unexpected("the default browser could not open " + std::string(uri));
  }
  return {};
}

std::expected<void, std::string> CocoaBackend::open_folder(const std::filesystem::path& folder) {
  if (!open_with_workspace(folder_url(folder.string()))) {
    return std::unexpected("the Finder could not show " + folder.string());
  }
  return {};
}

void CocoaBackend::show_give_up(std::string_view label, std::string_view title,
                                std::string_view text, std::string_view detail,
                                std::function<void()> quit) {
  CocoaWindow* w = window(label);
  show_give_up_message(w ? w->window() : nil, title, text, detail, std::move(quit));
}

}  // namespace zefra::window::cocoa
