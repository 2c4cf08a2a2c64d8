#include "window/cocoa/cocoa_backend.h"

#include "window/cocoa/app_menu.h"
#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"
#include "window/cocoa/panels.h"

namespace zefra::window::cocoa {
namespace {

constexpr const char* kAppDelegateClass = "ZefraAppDelegate";

// The app menu's Quit (and the Dock's) asks NSApplication to terminate, which would end the
// process without the core's exit: the run loop returns instead and the core ends the app.
NSUInteger should_terminate(id self, SEL, id) {
  if (auto* backend = static_cast<CocoaBackend*>(owner_of(self))) backend->quit_loop();
  return apple::kNSTerminateCancel;
}

// Closing the last window is the core's to act on (on_window_closed).
BOOL terminate_after_last_window(id, SEL, id) { return BOOL{false}; }

Class app_delegate_class() {
  if (Class existing = objc_getClass(kAppDelegateClass)) return existing;
  ClassBuilder builder(apple::NSObject, kAppDelegateClass);
  if (!builder.valid()) return Nil;
  builder.add_owner_slot();
  builder.add_method(apple::applicationShouldTerminate, &should_terminate);
  builder.add_method(apple::applicationShouldTerminateAfterLastWindowClosed,
                     &terminate_after_last_window);
  builder.adopt_protocol(apple::kNSApplicationDelegate);
  return builder.finish();
}

/// The first code point of UTF-8 `text` (0 for none).
char32_t first_code_point(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) return b;
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  if (text.size() < static_cast<std::size_t>(extra) + 1) return 0;
  char32_t c = b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

}  // namespace

window::KeyPress key_press_of(std::string_view characters, NSUInteger flags) {
  window::KeyPress press;
  press.mods.cmd = (flags & apple::kNSEventModifierFlagCommand) != 0;
  press.mods.ctrl = (flags & apple::kNSEventModifierFlagControl) != 0;
  press.mods.alt = (flags & apple::kNSEventModifierFlagOption) != 0;
  press.mods.shift = (flags & apple::kNSEventModifierFlagShift) != 0;
  switch (const char32_t c = first_code_point(characters)) {
    case 'q': case 'Q': press.key = window::Key::Q; break;
    case 'r': case 'R': press.key = window::Key::R; break;
    case 'f': case 'F': press.key = window::Key::F; break;
    case '=': press.key = window::Key::Equal; break;
    case '+': press.key = window::Key::Plus; break;
    case '-': press.key = window::Key::Minus; break;
    case '_': press.key = window::Key::Underscore; break;
    case '0': press.key = window::Key::Digit0; break;
    default:
      if (c == apple::kNSF5FunctionKey) press.key = window::Key::F5;
      if (c == apple::kNSF11FunctionKey) press.key = window::Key::F11;
      break;
  }
  return press;
}

CocoaBackend::CocoaBackend(std::unique_ptr<MainQueue> queue, id application,
                           std::string product_name, UserFolders folders)
    : queue_(std::move(queue)),
      application_(application),
      product_name_(std::move(product_name)),
      folders_(std::move(folders)) {}

CocoaBackend::~CocoaBackend() {
  if (key_monitor_) send(apple::NSEvent, apple::removeMonitor, key_monitor_.get());
  if (app_delegate_) {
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
  send(application_, apple::run);
  queue_->stop();
}

void CocoaBackend::quit_loop() {
  send(application_, apple::stop, nil);
  // stop: takes effect once an event has been handled; outside AppKit's event handling (a
  // signal, a posted task) one is sent so that run returns now.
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
  std::string body(text);
  if (!detail.empty()) body += "\n\n" + std::string(detail);
  show_sheet(w ? w->window() : nil, title, body, true, "Quit", std::move(quit));
}

}  // namespace zefra::window::cocoa
