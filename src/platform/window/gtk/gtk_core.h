#pragma once
// The GTK shell's core: the AppCore the rest of the program holds, the open windows and the
// run loop. Its members are defined by concern: gtk_core.cpp (the AppCore members and script
// delivery), main_window.cpp, app_scheme.cpp, page_api.cpp, web_process_recovery.cpp and
// gtk_app.cpp (building and running). Everything that touches GTK or WebKit runs on the
// thread that built the application (the UI thread); other threads reach it only through the
// UI queue and the script batches.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/gtk/glib_handles.h"
#include "platform/window/gtk/key_bindings.h"
#include "platform/window/gtk/ui_queue.h"
#include "platform/window/gtk/web_sandbox.h"
#include "platform/window/gtk/web_view_policy.h"
#include "platform/window/eval_batch.h"
#include "platform/window/script_backlog.h"
#include "platform/window/window_place.h"
#include "platform/window/window_shell.h"

namespace zefra::platform::gtk {

class GtkCore;

/// One open window. UI thread only; owned by GtkCore::windows_.
struct WindowRecord {
  GtkCore* core = nullptr;
  std::string label;
  std::string home_url;  // the app-origin page the window opens on
  GObjectPtr<GtkWidget> window;
  GObjectPtr<WebKitUserContentManager> content;
  WebKitWebView* view = nullptr;    // owned by `window`
  bool api = false;                 // this window may get the page API
  bool app_page_committed = false;  // the document last committed is of the app origin
  // Scripts asked for while no page can take them: before the first page has finished
  // loading, and while the launcher page loads again after the web process ended. Evaluated
  // then, in order: a boot that finishes quickly must not lose its events (the final one
  // carries the studio's address) to a page that is still loading.
  bool first_page_loaded = false;
  web::ScriptBacklog early_scripts;  // batches, bounded
  // Finishes the held batch once the page has loaded; later batches wait in the bounded queue.
  std::function<void()> early_done;
  NavigationGuard nav;
  KeyTargets keys;
  int page_losses_in_a_row = 0;  // web process ends with no page loaded in between
  PlaceTrack place;              // where it is, for the next launch (main_window_place.cpp)
};

// How much script text may wait for the pages, how much of it one batch may carry, and how long
// a page may take to run a batch before the next one is handed to it anyway. A batch's size
// sets the web process's peak memory while it parses it (a 4 MiB batch of log lines cost the
// page over 100 MB); a quarter MiB still carries a few thousand lines per evaluation.
inline constexpr std::size_t kScriptQueueBytes = std::size_t{4} << 20;
inline constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
inline constexpr std::chrono::milliseconds kBatchPatience{5000};

class GtkCore final : public AppCore, public std::enable_shared_from_this<GtkCore> {
 public:
  /// UI thread (the thread that initialised GTK).
  GtkCore(Builder builder, AppConfig config,
          std::expected<std::filesystem::path, std::string> data_dir,
          std::expected<std::filesystem::path, std::string> resource_dir,
          SandboxTrial sandbox_trial);

  // ---- AppCore: any thread (gtk_core.cpp) ----

  bool has_window(std::string_view label) override;
  std::expected<void, std::string> eval_script(std::string_view label,
                                               std::string script) override;
  std::expected<void, std::string> eval_script_droppable(std::string_view label, std::string script,
                                                         DropNotice notice) override;
  std::expected<void, std::string> present_window(std::string_view label) override;
  std::expected<std::filesystem::path, std::string> app_data_dir() override;
  std::expected<std::filesystem::path, std::string> resource_dir() override;
  void allow_studio_origin(std::string_view url) override;
  void withdraw_studio_origin(std::string_view url) override;
  void show_studio(std::string_view label, std::string_view url) override;
  void show_launcher(std::string_view label) override;

  // ---- UI thread ----

  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;

  /// Any thread.
  AppHandle handle() { return AppHandle(shared_from_this()); }

  /// Main (UI) thread, before run() (gtk_app.cpp).
  std::expected<void, std::string> quit_on_signals(std::span<const int> signals);
  /// Main (UI) thread, once (gtk_app.cpp).
  void run(RunHandler handler);

 private:
  // Building and running (gtk_app.cpp).
  void emit(RunEvent event);
  void request_exit();
  static gboolean on_quit_signal(gpointer data);

  // Script delivery (gtk_core.cpp).
  void take_announced_origin();
  void take_announced();
  void announce(std::optional<std::string> origin,
                std::optional<std::pair<std::string, std::string>> load);
  void load_page(const std::string& label, const std::string& url);
  void deliver(const std::string& label, std::string script, std::function<void()> done);
  void present(const std::string& label);
  static void evaluate(WebKitWebView* view, const std::string& script,
                       std::function<void()> done = nullptr);
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data);

  // The app origin (app_scheme.cpp).
  void register_app_scheme();
  static void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data);

  // Windows (main_window.cpp).
  void create_window(const WindowConfig& wc);
  static void on_window_destroy(GtkWidget*, gpointer data);
  void forget_window(const std::string& label);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);

  // Where windows open and were (main_window_place.cpp).
  void read_places();
  void restore_place(WindowRecord& rec, const WindowConfig& wc);
  void remember_place(const WindowRecord& rec);
  void save_places();

  // The web process ending (web_process_recovery.cpp).
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data);
  void recover_page(WindowRecord& rec, WebKitWebProcessTerminationReason reason);

  // The page API (page_api.cpp).
  void install_page_api(WindowRecord& rec);
  static gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data);
  void answer_page_message(WindowRecord& rec, JSCValue* value, WebKitScriptMessageReply* reply);

  SandboxTrial sandbox_trial_;  ///< UI thread: judged once, when the loop starts
  Builder builder_;
  const AppConfig config_;
  const std::expected<std::filesystem::path, std::string> data_dir_;
  const std::expected<std::filesystem::path, std::string> resource_dir_;
  std::shared_ptr<UiQueue> queue_;
  std::shared_ptr<web::EvalBatches> batches_;

  std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;  // labels of open windows, for any thread

  // UI thread only.
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
  RunHandler handler_;
  GMainLoop* loop_ = nullptr;
  bool exit_started_ = false;
  std::vector<SourceId> signal_sources_;
  std::string studio_origin_;  // "http://127.0.0.1:{port}" of the current run, or empty
  WindowPlaces places_;        // saved at the last exit, updated as windows close
  bool places_read_ = false;

  // What other threads asked of the windows, taken in by the UI thread before every batch of
  // scripts and by a posted task, so that it is in place before scripts asked for later.
  std::mutex origin_mutex_;
  std::optional<std::string> announced_origin_;  // not yet taken in by the UI thread
  std::string latest_origin_;                    // the origin last announced (may be empty)
  // (label, address) in the order asked; an empty address is the window's launcher page.
  std::vector<std::pair<std::string, std::string>> announced_loads_;

  static constexpr int kMaxPageLossesInARow = 3;
};

/// `script` guarded to run only in a document of the app's own scheme (gtk_core.cpp). UI thread.
std::string launcher_only(const std::string& script);

}  // namespace zefra::platform::gtk
