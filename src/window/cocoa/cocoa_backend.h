#pragma once
// The window backend for macOS: AppKit and WKWebView as the toolkit primitives the window core
// drives (window_backend.h). Glue only: every decision is the core's. Main thread, except
// post(); see WindowBackend for what each member does.
//
// What needs Grand Central Dispatch (posting to the main thread, timers, signals) goes through
// MainQueue (ui_queue.h; its macOS form in ui_queue_macos.cpp); make_window_backend is in
// cocoa_backend_macos.cpp. The rest is messages to AppKit and WebKit, and runs on Linux against
// fake classes in the tests.

#include <map>
#include <memory>
#include <string>

#include "window/cocoa/cocoa_window.h"
#include "window/cocoa/foundation.h"
#include "window/cocoa/ui_queue.h"
#include "window/key_rules.h"
#include "window/window_backend.h"

namespace zefra::window::cocoa {

class CocoaBackend : public WindowBackend {
 public:
  /// `application`: NSApplication's shared object; `product_name` names the menus; `proxy`:
  /// the web views' proxy.
  CocoaBackend(std::unique_ptr<MainQueue> queue, id application, std::string product_name,
               UserFolders folders, WebProxy proxy = {});
  ~CocoaBackend() override;

  bool post(std::function<void()> task) override;
  std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void start(WindowEvents& events, std::string_view scheme) override;
  std::expected<void, std::string> watch_signals(std::span<const int> signals,
                                                 std::function<void()> on_signal) override;
  void run_loop() override;
  void quit_loop() override;
  std::vector<Rect> work_areas() override;
  void create_window(const WindowSpec& ws) override;
  void destroy_window(std::string_view label) override;
  void load_uri(std::string_view label, std::string_view uri) override;
  void reload(std::string_view label) override;
  std::string current_uri(std::string_view label) override;
  void evaluate(std::string_view label, std::string_view script,
                std::function<void()> done) override;
  void set_cookie(const ShellCookie& cookie, std::function<void()> done) override;
  void clear_website_data(std::function<void()> done) override;
  void present(std::string_view label) override;
  double zoom(std::string_view label) override;
  void set_zoom(std::string_view label, double level) override;
  void toggle_fullscreen(std::string_view label) override;
  // web_features.cpp
  void show_inspector(std::string_view label) override;
  void ask_permission(std::string_view label, const PermissionQuestion& question,
                      std::function<void(std::optional<bool>)> answer) override;
  std::expected<void, std::string> open_outside(std::string_view label,
                                                std::string_view uri) override;
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;
  void show_give_up(std::string_view label, std::string_view title, std::string_view text,
                    std::string_view detail, std::function<void()> quit) override;

  /// The window delegate's report that a window closed: the window goes once AppKit is done
  /// with it (its delegate object is still on the stack). Main thread.
  void forget_window(std::string_view label);
  /// The label of the window whose NSWindow is `window`, empty when none.
  std::string label_of(id window) const;
  /// The window labelled `label`, null when there is none (any more).
  CocoaWindow* window(std::string_view label) const;
  /// The desktop asked the app to quit (NSApplication's terminate:, the quit Apple event):
  /// the core's exit, which ends the loop.
  void quit_requested();

 private:
  /// Posts an event, so that the loop running sees a stop: or abortModal sent outside its
  /// event handling.
  void wake_loop();

  std::unique_ptr<MainQueue> queue_;
  id application_;
  std::string product_name_;
  UserFolders folders_;
  WebProxy proxy_;
  // Objects autoreleased by the work before the run loop (windows, menus, the first loads)
  // are freed once the loop starts; the loop has pools of its own.
  std::unique_ptr<AutoreleasePool> launch_pool_;
  WindowEvents* events_ = nullptr;
  std::string scheme_;
  Owned menu_;
  Owned app_delegate_;
  Owned key_monitor_;
  std::map<std::string, std::unique_ptr<CocoaWindow>, std::less<>> windows_;
  std::vector<std::unique_ptr<CocoaWindow>> closed_;
};

}  // namespace zefra::window::cocoa
