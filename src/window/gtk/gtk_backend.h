#pragma once
// The GTK 3 + WebKitGTK 4.1 window backend: the primitives of window_backend.h over GTK and
// WebKit, and their signals handed to the window core. It holds no rule of its own. Defined
// by concern: gtk_backend.cpp (the toolkit's start, the run loop, posting, signals, desktop
// hand-offs), gtk_window.cpp (the window and its web view), app_scheme.cpp, downloads.cpp,
// page_requests.cpp (full screen, permissions, the inspector) and web_process_recovery.cpp
// (the give-up message). Everything but post() runs on the UI thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "window/gtk/glib_handles.h"
#include "window/gtk/ui_queue.h"
#include "window/gtk/web_sandbox.h"
#include "window/window_backend.h"

namespace zefra::window::gtk {

class GtkBackend;

/// One native window and its web view. UI thread only; owned by GtkBackend, and the data of
/// the signal handlers of its widgets until it is forgotten.
struct NativeWindow {
  GtkBackend* backend = nullptr;
  std::string label;
  GObjectPtr<GtkWidget> window;
  GObjectPtr<WebKitUserContentManager> content;
  WebKitWebView* view = nullptr;  // owned by `window`
};

class GtkBackend final : public WindowBackend {
 public:
  /// UI thread, with GTK initialised.
  /// `context`: the web context of every web view (website_data.h).
  GtkBackend(SandboxTrial sandbox_trial, GObjectPtr<WebKitWebContext> context);
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  bool post(std::function<void()> task) override;
  std::function<void()> after(std::chrono::milliseconds delay,
                              std::function<void()> fire) override;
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
  void show_inspector(std::string_view label) override;  // page_requests.cpp
  void ask_permission(std::string_view label, const PermissionQuestion& question,
                      std::function<void(std::optional<bool>)> answer) override;
  std::expected<void, std::string> open_outside(std::string_view label,
                                                std::string_view uri) override;
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;
  void show_give_up(std::string_view label, std::string_view title, std::string_view text,
                    std::string_view detail, std::function<void()> quit) override;

  /// UI thread, after start().
  WindowEvents& events() { return *events_; }
  /// The window of `view`, or null.
  NativeWindow* window_of(WebKitWebView* view);
  /// UI thread: the window is being destroyed; its handlers go and the core hears of it.
  void forget(NativeWindow* window);

 private:
  NativeWindow* find(std::string_view label);
  static gboolean on_signal(gpointer data);
  static void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data);

  SandboxTrial sandbox_trial_;  ///< judged once, when the run starts
  GObjectPtr<WebKitWebContext> context_;
  std::shared_ptr<UiQueue> queue_;
  GMainLoop* loop_ = nullptr;
  WindowEvents* events_ = nullptr;
  std::function<void()> on_signal_;
  std::vector<SourceId> signal_sources_;
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
};

}  // namespace zefra::window::gtk
