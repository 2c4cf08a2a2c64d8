#pragma once
// What a window toolkit provides to the window core (window_core.h), and what it reports back.
// A backend is glue: it makes the native window and web view, carries out what the core asks
// and hands every toolkit event to the core, which holds every rule (which origins a window
// shows, when scripts reach a page, the page API's sender check, navigation, downloads' names,
// keys, give-up after lost pages, window places). A backend decides nothing of its own beyond
// what the toolkit needs to hear.
//
// Threads: "UI thread" is the thread that called make_window_backend and later runs
// run_loop; only it touches the toolkit. post() is the one member any thread may call: it is
// how every other thread reaches the UI thread. Every WindowEvents member is called by the
// backend on the UI thread.
//
// Windows are named by the label of their configuration ("main"); a member naming a window
// that does not exist (any more) does nothing (evaluate still calls its `done`).
//
// The clipboard is no primitive: the launcher page is a secure context and writes it itself,
// as WKWebView's pages can too.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/key_rules.h"
#include "window/page_commands.h"
#include "window/permission_rules.h"
#include "window/window_place.h"
#include "window/window_shell.h"

namespace zefra::window {

/// Why a window's web process ended.
enum class PageLoss { Crashed, OutOfMemory, Stopped };

/// The page API a window's pages get: `script` runs at document start in the top frame of
/// documents whose address starts with `origin_prefix` only, and their messages to the
/// handler `handler` come back as WindowEvents::on_script_message.
struct PageApiSpec {
  std::string script;
  std::string origin_prefix;
  std::string handler;
};

/// A window as the core asks for it.
struct WindowSpec {
  std::string label;
  std::string title;
  Size size;      ///< inner size it opens at
  Size minimum;   ///< smallest inner size
  std::optional<Rect> at;  ///< where it opens (position and size); nullopt: see `centered`
  bool centered = false;   ///< without `at`: centred on the screen, else where the system puts it
  bool maximized = false;
  Rgba background;
  std::optional<PageApiSpec> page_api;
  /// WebKit's Web Inspector is available in its web view (`--inspect`).
  bool inspector = false;
};

/// A cookie the shell sets itself: `name`=`value` for the host `host` alone (no domain
/// attribute), path "/", HttpOnly, SameSite=Lax, until the run ends (never written to disk).
struct ShellCookie {
  std::string host;
  std::string name;
  std::string value;
};

/// What a download offers in the save dialog.
struct SaveOffer {
  std::filesystem::path folder;
  std::string file_name;
};

/// A message beside the window that the user closes (a download's end).
struct Notice {
  std::string title;
  std::string text;
  bool error = false;
};

/// The reply to an app-scheme request: `body` (valid until the core ends) as `mime`, or a
/// plain 404 when `found` is false.
struct AppResource {
  bool found = false;
  std::string_view body;
  std::string_view mime;
};

/// What the toolkit reports to the core. Implemented by the window core; UI thread only.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  /// The document at `uri` became the one shown in window `label` (its load committed).
  virtual void on_load_committed(std::string_view label, std::string_view uri) = 0;
  /// The page of window `label` finished loading.
  virtual void on_load_finished(std::string_view label) = 0;
  /// The page of window `label` navigates its top frame or a frame to `uri`. True: the view
  /// goes on with it; false: it is cancelled (the core may have acted in its place).
  virtual bool on_navigation(std::string_view label, std::string_view uri, bool user_gesture) = 0;
  /// The page of window `label` asked for a new window at `uri` (window.open, target=_blank).
  /// A backend never opens one: the core loads it here, hands it outside, or refuses it.
  virtual void on_new_window(std::string_view label, std::string_view uri, bool user_gesture) = 0;
  /// The web process behind window `label` ended.
  virtual void on_page_lost(std::string_view label, PageLoss why) = 0;
  /// A page of window `label` sent `message` (its text; empty when it sent no string) to the
  /// page API from `sender`. The answer: JSON text, or an error message for the page's promise.
  virtual std::expected<std::string, std::string> on_script_message(std::string_view label,
                                                                    const ScriptSender& sender,
                                                                    std::string_view message) = 0;
  /// A request for `uri` (path `path`) of the app scheme.
  virtual AppResource on_app_request(std::string_view uri, std::string_view path) = 0;
  /// A key was pressed in window `label`. True: the core took it (the page never sees it).
  virtual bool on_key(std::string_view label, window::KeyPress press) = 0;
  /// A page of window `label` started a download of a file the server calls `suggested`.
  /// `downloads` and `home`: the user's folders as the system knows them (empty when not).
  virtual SaveOffer on_download(std::string_view label, std::string_view suggested,
                                const std::filesystem::path& downloads,
                                const std::filesystem::path& home) = 0;
  /// A download ended: saved at `where`, or failed (`failure`: why). A download the user
  /// cancelled is not reported. The notice to show.
  virtual Notice on_download_ended(
      std::string_view label,
      const std::expected<std::filesystem::path, std::string>& where) = 0;
  /// Window `label` moved or was resized: its position (as moving it there takes it back)
  /// and inner size.
  virtual void on_window_moved(std::string_view label, Rect now) = 0;
  /// Window `label`'s state changed: `set_aside` when it is maximised, full-screen or tiled.
  virtual void on_window_state(std::string_view label, bool maximized, bool set_aside) = 0;
  /// Window `label` is gone (closed by the user or destroyed). Its label is free afterwards.
  virtual void on_window_closed(std::string_view label) = 0;
  /// The desktop asked the app to quit (the app menu's Quit, the Dock, a logout): the core's
  /// exit runs as for the last window closed, and the loop ends.
  virtual void on_quit_requested() = 0;
  /// The page of window `label` asks to show an element full screen (`entering`), or leaves
  /// it (Escape, exitFullscreen). True: the toolkit goes on, and makes the window full
  /// screen, resp. brings it back; false: the page's request is refused.
  virtual bool on_page_fullscreen(std::string_view label, bool entering) = 0;
  /// The document at `requester` in window `label` asks to use every one of `asked`.
  /// `answer` is called once, now or later (after a question), on the UI thread; a backend
  /// whose request went away in between ignores it.
  virtual void on_permission_request(std::string_view label, std::string_view requester,
                                     std::vector<Permission> asked,
                                     std::function<void(bool allowed)> answer) = 0;
};

/// The toolkit primitives. Each is pure; none decides anything.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // ---- any thread ----

  /// Queues `task` to run on the UI thread. Tasks posted by one thread run in the order
  /// posted. False (the task dropped) once the run loop has returned.
  virtual bool post(std::function<void()> task) = 0;

  // ---- UI thread ----

  /// Runs `fire` once after `delay`; the returned function cancels it (UI thread, before it
  /// fired).
  virtual std::function<void()> after(std::chrono::milliseconds delay,
                                      std::function<void()> fire) = 0;
  /// Once, before the first window: from now on the toolkit's reports go to `events` (which
  /// outlives the backend's run), and the app scheme `scheme` is served through it.
  virtual void start(WindowEvents& events, std::string_view scheme) = 0;
  /// Before run_loop: each of `signals` calls `on_signal` on the UI thread when it comes.
  virtual std::expected<void, std::string> watch_signals(std::span<const int> signals,
                                                         std::function<void()> on_signal) = 0;
  /// Delivers events until quit_loop; then stops posting (post answers false) and watching
  /// signals, and returns. Once.
  virtual void run_loop() = 0;
  /// Makes run_loop return once the current event is handled.
  virtual void quit_loop() = 0;

  /// The monitors' work areas, the primary monitor's first.
  virtual std::vector<Rect> work_areas() = 0;
  /// Creates the window and its web view as `ws` (the window asked for) says, shown, with no page yet.
  virtual void create_window(const WindowSpec& ws) = 0;
  /// Destroys window `label`; on_window_closed follows.
  virtual void destroy_window(std::string_view label) = 0;
  /// Loads `uri` in window `label` (a navigation request for it follows).
  virtual void load_uri(std::string_view label, std::string_view uri) = 0;
  /// Reloads the page of window `label`.
  virtual void reload(std::string_view label) = 0;
  /// The address window `label` shows (of a load in progress once it started), or empty.
  virtual std::string current_uri(std::string_view label) = 0;
  /// Evaluates `script` in the top frame of window `label`'s page; `done` (may be empty) once
  /// it ran, failed or the page went away. A script's result and errors are the page's.
  virtual void evaluate(std::string_view label, std::string_view script,
                        std::function<void()> done) = 0;
  /// Puts `cookie` into the cookie store every web view shares; `done` once it is there (or
  /// the store refused it), and before a load started afterwards sends cookies.
  virtual void set_cookie(const ShellCookie& cookie, std::function<void()> done) = 0;
  /// Removes every kind of website data (storage, IndexedDB, caches, cookies, of every origin)
  /// from the store every web view shares; `done` once the store says it is gone (whether or
  /// not it could remove all of it), and before a cookie set or a load started afterwards
  /// reaches the store.
  virtual void clear_website_data(std::function<void()> done) = 0;
  /// Shows window `label` (de-iconified), raises it and gives it the focus.
  virtual void present(std::string_view label) = 0;
  /// The zoom level of window `label`'s page (1.0: none), and setting it.
  virtual double zoom(std::string_view label) = 0;
  virtual void set_zoom(std::string_view label, double level) = 0;
  /// Full screen on for window `label` when it is off, and off when on.
  virtual void toggle_fullscreen(std::string_view label) = 0;
  /// Shows WebKit's Web Inspector for window `label`'s page, where the toolkit has one to
  /// show (the window was made with `inspector`); else nothing.
  virtual void show_inspector(std::string_view label) = 0;
  /// Asks the user, over window `label` and without waiting, whether `question` is allowed:
  /// `answer` once with the choice, or nullopt when the question is closed unanswered or the
  /// window goes.
  virtual void ask_permission(std::string_view label, const PermissionQuestion& question,
                              std::function<void(std::optional<bool> choice)> answer) = 0;
  /// Hands `uri` (an http(s) address) to the user's default browser.
  virtual std::expected<void, std::string> open_outside(std::string_view label,
                                                        std::string_view uri) = 0;
  /// Shows `folder` in the desktop's file manager.
  virtual std::expected<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
  /// Shows, without waiting for an answer, a modal message over window `label` that offers
  /// only Quit: `title`, `text`, and `detail` (may be empty) under it. Any answer calls
  /// `quit` once.
  virtual void show_give_up(std::string_view label, std::string_view title, std::string_view text,
                            std::string_view detail, std::function<void()> quit) = 0;
};

/// The backend of the toolkit this build was made with (CMake chooses its sources: gtk/ on
/// Linux). Initialises the toolkit with `config`'s names and icon; the calling thread becomes
/// the UI thread. An error when the toolkit cannot start (no display).
std::expected<std::shared_ptr<WindowBackend>, std::string> make_window_backend(
    const AppConfig& config);

/// The versions of the toolkit and web engine this process runs with (not the ones it was
/// built against): {"3.24.38", "2.44.2"}. Any thread; needs no initialised toolkit.
struct ToolkitRuntime {
  std::string toolkit;
  std::string web_engine;
};
ToolkitRuntime toolkit_runtime_versions();

/// What the web views of this toolkit use for `proxy` (the proxy the window is configured
/// with), in one line for the diagnostics: the proxy applied, or why it cannot be and what the
/// web views use instead. Any thread; needs no initialised toolkit.
std::string web_view_proxy_use(const WebProxy& proxy);

}  // namespace zefra::window
