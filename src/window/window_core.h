#pragma once
// The window core: every rule of the window shell, over the primitives of one toolkit
// (window_backend.h). It is the AppCore the rest of the program holds and the WindowEvents
// the toolkit reports to. Its members are defined by concern: window_core.cpp (the AppCore
// members, the studio's origin and the shell's own loads, script delivery),
// window_core_run.cpp (building, running, the windows' lives), window_core_pages.cpp (loads,
// lost web processes, the page API, the app scheme), window_core_actions.cpp (navigation,
// new windows, keys, downloads) and window_core_place.cpp (where windows open and were).
// Other threads reach the UI thread only through the backend's post() and the script batches.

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

#include "window/eval_batch.h"
#include "window/navigation_policy.h"
#include "window/page_loss.h"
#include "window/permission_rules.h"
#include "window/script_backlog.h"
#include "window/window_backend.h"
#include "window/window_place.h"
#include "window/window_shell.h"

namespace zefra::window {

/// One open window as the core knows it. UI thread only.
struct WindowState {
  std::string label;
  std::string home_url;             // the app-origin page the window opens on
  bool api = false;                 // this window may get the page API
  bool app_page_committed = false;  // the document last committed is of the app origin
  // Scripts asked for while no page can take them: before the first page has finished
  // loading, and while the launcher page loads again. Evaluated then, in order: a boot that
  // finishes quickly must not lose its events (the final one carries the studio's address)
  // to a page that is still loading.
  bool first_page_loaded = false;
  window::ScriptBacklog early_scripts;  // batches, bounded
  // Finishes the held batch once the page has loaded; later batches wait in the bounded queue.
  std::function<void()> early_done;
  // The app-origin address the shell itself is loading; a page cannot set it.
  std::optional<std::string> own_load;
  int page_losses_in_a_row = 0;  // web process ends with no page loaded in between
  bool page_fullscreen = false;  // an element of its page fills the screen
  PlaceTrack place;              // where it is, for the next launch
};

// How much script text may wait for the pages, how much of it one batch may carry, and how long
// a page may take to run a batch before the next one is handed to it anyway. A batch's size
// sets the web process's peak memory while it parses it (a 4 MiB batch of log lines cost the
// page over 100 MB); a quarter MiB still carries a few thousand lines per evaluation.
inline constexpr std::size_t kScriptQueueBytes = std::size_t{4} << 20;
inline constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
inline constexpr std::chrono::milliseconds kBatchPatience{5000};
// How long the studio waits for the web views' store to be cleared of earlier launches' data
// before it loads anyway (a clear takes well under a second).
inline constexpr std::chrono::milliseconds kStoreClearPatience{15000};
class WindowCore final : public AppCore,
                         public WindowEvents,
                         public std::enable_shared_from_this<WindowCore> {
 public:
  /// UI thread (the thread that made `backend`).
  WindowCore(Builder builder, AppConfig config, std::shared_ptr<WindowBackend> backend);

  // ---- AppCore: any thread but open_folder (window_core.cpp) ----

  bool has_window(std::string_view label) override;
  std::expected<void, std::string> eval_script(std::string_view label,
                                               std::string script) override;
  std::expected<void, std::string> eval_script_droppable(std::string_view label, std::string script,
                                                         DropNotice notice) override;
  std::expected<void, std::string> present_window(std::string_view label) override;
  void allow_studio_origin(std::string_view url) override;
  void set_studio_secret(std::string_view url, std::string secret) override;
  void withdraw_studio_origin(std::string_view url) override;
  void show_studio(std::string_view label, std::string_view url) override;
  void show_launcher(std::string_view label) override;
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;

  /// Any thread.
  AppHandle handle() { return AppHandle(shared_from_this()); }

  /// Main (UI) thread, before run() (window_core_run.cpp).
  std::expected<void, std::string> quit_on_signals(std::span<const int> signals);
  /// Main (UI) thread, once (window_core_run.cpp).
  void run(RunHandler handler);

  // ---- WindowEvents: UI thread ----

  void on_load_committed(std::string_view label, std::string_view uri) override;
  void on_load_finished(std::string_view label) override;
  bool on_navigation(std::string_view label, std::string_view uri, bool user_gesture) override;
  void on_new_window(std::string_view label, std::string_view uri, bool user_gesture) override;
  void on_page_lost(std::string_view label, PageLoss why) override;
  std::expected<std::string, std::string> on_script_message(std::string_view label,
                                                            const ScriptSender& sender,
                                                            std::string_view message) override;
  AppResource on_app_request(std::string_view uri, std::string_view path) override;
  bool on_key(std::string_view label, window::KeyPress press) override;
  SaveOffer on_download(std::string_view label, std::string_view suggested,
                        const std::filesystem::path& downloads,
                        const std::filesystem::path& home) override;
  Notice on_download_ended(std::string_view label,
                           const std::expected<std::filesystem::path, std::string>& where) override;
  void on_window_moved(std::string_view label, Rect now) override;
  void on_window_state(std::string_view label, bool maximized, bool set_aside) override;
  void on_window_closed(std::string_view label) override;
  void on_quit_requested() override;
  bool on_page_fullscreen(std::string_view label, bool entering) override;
  void on_permission_request(std::string_view label, std::string_view requester,
                             std::vector<Permission> asked,
                             std::function<void(bool allowed)> answer) override;

 private:
  WindowState* find(std::string_view label);

  // Running (window_core_run.cpp).
  void create_window(const WindowConfig& wc);
  void emit(RunEvent event);
  void request_exit();

  // The studio's origin, the shell's own loads and script delivery (window_core.cpp).
  void take_announced_origin();
  void take_announced();
  void load_held_pages();
  void clear_earlier_store();
  void announce(std::optional<std::string> origin,
                std::optional<std::pair<std::string, std::string>> load);
  void load_page(const std::string& label, const std::string& url);
  void load_own_page(WindowState& w, const std::string& uri);
  void deliver(const std::string& label, std::string script, std::function<void()> done);
  bool studio_showing(std::string_view label);

  // Navigation (window_core_actions.cpp).
  window::NavigationVerdict judge(WindowState& w, std::string_view uri, bool new_window,
                               bool user_gesture);
  bool carry_out(WindowState& w, window::NavigationVerdict verdict, std::string_view uri);
  void reload_studio_page(WindowState& w);

  // Places (window_core_place.cpp).
  void read_places();
  WindowSpec place(const WindowConfig& wc, WindowState& w, WindowSpec ws);
  void remember_place(const WindowState& w);
  void save_places();

  // Permissions (window_core_permissions.cpp).
  void read_permissions();
  void save_permissions();

  Builder builder_;
  const AppConfig config_;
  const std::shared_ptr<WindowBackend> backend_;
  std::shared_ptr<window::EvalBatches> batches_;

  std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;  // labels of open windows, for any thread

  // UI thread only.
  std::map<std::string, std::unique_ptr<WindowState>, std::less<>> windows_;
  RunHandler handler_;
  bool exit_started_ = false;
  std::string studio_origin_;  // "http://127.0.0.1:{port}" of the current run, or empty
  WindowPlaces places_;        // saved at the last exit, updated as windows close
  bool places_read_ = false;
  PermissionAnswers permissions_;  // the answers so far, read at the first request
  bool permissions_read_ = false;

  // What other threads asked of the windows, taken in by the UI thread before every batch of
  // scripts and by a posted task, so that it is in place before scripts asked for later.
  std::mutex origin_mutex_;
  std::optional<std::string> announced_origin_;  // not yet taken in by the UI thread
  std::string latest_origin_;                    // the origin last announced (may be empty)
  // (label, address) in the order asked; an empty address is the window's launcher page.
  std::vector<std::pair<std::string, std::string>> announced_loads_;
  std::vector<ShellCookie> announced_cookies_;

  // UI thread: loads wait while a cookie asked for before them is on its way to the store;
  // cookies and loads both wait while the store is cleared of earlier launches' data.
  int cookies_in_flight_ = 0;
  std::vector<std::pair<std::string, std::string>> held_loads_;
  bool clearing_store_ = false;
  /// Cancels the patience of the store's clear (UI thread; empty once it fired or was done).
  std::function<void()> cancel_store_patience_;
  std::vector<ShellCookie> held_cookies_;
};

/// `script` guarded to run only in a document of the app's own scheme.
std::string launcher_only(const std::string& script);

}  // namespace zefra::window
