#pragma once
// The window shell as the rest of the program sees it: an application handle that any
// thread may copy, the static configuration the shell is built from, and the builder/run-loop
// entry. The window core (window_core.h) implements it over one toolkit backend per platform
// (gtk/ today; a Cocoa one would sit beside it); tests use the recording fake in tests/support.
// Each member says which thread may call it; "UI thread" is the thread that called build_app
// and runs App::run.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/url_parts.h"

namespace zefra::window {

/// Makes the script that tells a page how many droppable scripts were dropped.
using DropNotice = std::string (*)(std::size_t dropped);

/// The window shell as the rest of the program holds it (the window core implements it over
/// a toolkit's primitives, window_backend.h; tests use the recording fake in tests/support).
/// Every member is pure: a shell that lacks one does not compile. Every member but
/// open_folder may be called from any thread.
class AppCore {
 public:
  virtual ~AppCore() = default;
  /// Any thread. True while a window with this label exists (a window closed on the UI thread
  /// may be gone by the time the caller acts on the answer).
  virtual bool has_window(std::string_view label) = 0;
  /// Any thread. Queues `script` for evaluation in the page of window `label` on the UI
  /// thread.
  /// Requests made by one thread reach the page in the order they were made. An error
  /// only when the request could not be queued; the script's result is never reported.
  /// The queue to the pages is bounded: while it is full the caller waits for room.
  /// Scripts reach only the shell's own launcher document (the app origin), committed in the
  /// window: while the launcher loads they wait for it; while any other document is shown
  /// (the studio) they are dropped, so a studio page never receives what the shell sends the
  /// launcher (boot events, log lines). A launcher document that loads later learns the state
  /// from the shell, not from scripts it missed.
  virtual std::expected<void, std::string> eval_script(std::string_view label,
                                                       std::string script) = 0;
  /// Any thread. Like eval_script for a script that may be lost under a flood (a backend log
  /// line): it
  /// never waits; while the queue is full the oldest such scripts still queued are dropped,
  /// and `notice(n)` is evaluated in their place.
  virtual std::expected<void, std::string> eval_script_droppable(std::string_view label,
                                                                 std::string script,
                                                                 DropNotice notice) = 0;
  /// Any thread. Queues bringing window `label` to the front (shown, raised and focused) on the UI
  /// thread. An error when the request could not be queued or the shell cannot do it.
  virtual std::expected<void, std::string> present_window(std::string_view label) = 0;
  /// Any thread. The studio now runs at `url` ("http://127.0.0.1:{port}/"): from here on the
  /// windows may
  /// show pages of its origin, in place of the origin of any earlier run. Takes effect before
  /// scripts this thread asks for afterwards.
  virtual void allow_studio_origin(std::string_view url) = 0;
  /// Any thread. The backend at `url` is gone: unless a later run's origin has replaced it,
  /// the windows no longer show pages of its origin (reloads, history, links and scripts are
  /// refused) until allow_studio_origin names one again. Takes effect before scripts this
  /// thread asks for afterwards.
  virtual void withdraw_studio_origin(std::string_view url) = 0;
  /// Any thread. The backend at `url` was started with `secret`: the windows' cookie store
  /// gets it as the studio's session cookie on `url`'s origin (HttpOnly, for the whole
  /// origin, for this run only), before any studio load this thread asks for afterwards goes
  /// ahead. A later secret for the same origin replaces it.
  virtual void set_studio_secret(std::string_view url, std::string secret) = 0;
  /// Any thread. Queues loading `url` (a studio address allowed by allow_studio_origin) in
  /// window `label`, as the shell's own navigation; before scripts this thread asks for
  /// afterwards. Once the studio's document is committed, scripts to the window are dropped.
  virtual void show_studio(std::string_view label, std::string_view url) = 0;
  /// Any thread. Queues loading the launcher page again in window `label`; scripts this
  /// thread asks for afterwards wait for it and reach it once it has loaded.
  virtual void show_launcher(std::string_view label) = 0;
  /// UI thread only (page commands run there; the toolkit hands it to the desktop there).
  /// Shows `folder` in the desktop's file manager.
  virtual std::expected<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
};

class AppHandle;

/// A window found by label. Holds no native object: evaluation is posted to the UI thread,
/// which drops it if the window has gone in the meantime. Any thread may copy it and call
/// every member.
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  std::expected<void, std::string> eval(std::string script) const {
    return core_->eval_script(label_, std::move(script));
  }
  std::expected<void, std::string> eval_droppable(std::string script, DropNotice notice) const {
    return core_->eval_script_droppable(label_, std::move(script), notice);
  }

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

/// The cloneable application handle. Copy it for each thread that needs it; every member
/// forwards to the AppCore member of its name and may be called from the threads that one
/// names (every member but open_folder: any thread).
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  std::optional<Window> get_window(std::string_view label) const {
    if (!core_->has_window(label)) return std::nullopt;
    return Window(core_, std::string(label));
  }
  void allow_studio_origin(std::string_view url) const { core_->allow_studio_origin(url); }
  void withdraw_studio_origin(std::string_view url) const { core_->withdraw_studio_origin(url); }
  void set_studio_secret(std::string_view url, std::string secret) const {
    core_->set_studio_secret(url, std::move(secret));
  }
  void show_studio(std::string_view label, std::string_view url) const {
    core_->show_studio(label, url);
  }
  void show_launcher(std::string_view label) const { core_->show_launcher(label); }
  std::expected<void, std::string> present_window(std::string_view label) const {
    return core_->present_window(label);
  }
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) const {
    return core_->open_folder(folder);
  }
  /// Handles of one application are equal.
  friend bool operator==(const AppHandle& a, const AppHandle& b) { return a.core_ == b.core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

// ---- Static configuration ------------------------------------------------------------

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct WindowConfig {
  std::string label;
  std::string title;
  int width, height;          // initial inner size, logical pixels
  int min_width, min_height;  // minimum inner size
  bool centered;
  Rgba background;
  std::string url;  // asset key of the first page, e.g. "index.html"
};

/// The web views' own proxy, as the network decides it: addresses take `proxy` ("" for none)
/// but the hosts and networks in `bypass` (loopback, where the studio is, whatever the
/// desktop says).
struct WebProxy {
  std::string proxy;
  std::vector<std::string> bypass{std::begin(kLoopbackExceptions), std::end(kLoopbackExceptions)};
};

struct AppConfig {
  std::string product_name;                   // the application name the desktop shows
  std::string identifier;                     // program class and data folder name
  std::map<std::string, std::string> assets;  // key "/index.html" -> bytes
  std::string window_icon_png;                // PNG bytes of the default window icon
  std::vector<WindowConfig> windows;
  std::vector<std::string> api_windows;  // windows that get the page API
  /// Where the windows' places are kept between runs; empty: they are not remembered.
  std::filesystem::path places_file;
  /// Where the users' answers to the pages' permission requests are kept; empty: they are
  /// asked again in every run.
  std::filesystem::path permissions_file;
  WebProxy web_proxy;
  /// WebKit's Web Inspector in the windows (`--inspect`): developer extras and Ctrl+Shift+I
  /// (GTK), the web view marked inspectable for Safari's Develop menu (macOS).
  bool inspector = false;
  /// Where the web views keep website data (storage, IndexedDB, caches, cookies) between
  /// runs; empty: the toolkit's default.
  std::filesystem::path website_data;
  /// The web views' own data store holds what earlier launches' origins kept (macOS' default
  /// store, where each launch had another port): while no marker in `website_data` says it was
  /// done (earlier_website_data.h), the store is cleared once, before the first cookie goes to
  /// it and before the first studio load, and the marker is written then.
  bool clear_earlier_store = false;
};

// ---- Building and running ------------------------------------------------------------

/// What the run loop tells the run handler. Exiting: the loop is about to end (the last window
/// closed, or a quit signal came); sent once.
enum class RunEvent { Exiting };

/// Answers a page command: a JSON result, or nullopt when the command is not handled
/// (the shell then answers that no such command exists). Runs on the UI thread.
using CommandHandler = std::function<std::optional<nlohmann::json>(
    const AppHandle&, std::string_view command, const nlohmann::json& args)>;
/// Runs once on the UI thread after the configured windows exist.
using SetupHook = std::function<void(const AppHandle&)>;
/// Sees every run-loop event on the UI thread.
using RunHandler = std::function<void(const AppHandle&, RunEvent)>;
/// Runs on the UI thread when the web process behind window `label` ended while the window
/// showed the studio. The window is loading the launcher page again; scripts evaluated from
/// now on reach that page once it has loaded.
using StudioPageGoneHook = std::function<void(const AppHandle&, std::string_view label)>;

/// What the program knows of its run, for the message the window shell shows when it gives
/// up on a window's page (its web process kept ending): the last error, else the last step.
/// Runs on the UI thread.
using RunSummary = std::function<std::string()>;

/// The handlers a shell is built with. The state they share (the backend slot, the runtime
/// gate) is theirs: they capture it, and the window shell never holds or looks up any.
struct Builder {
  CommandHandler on_command;
  SetupHook setup;
  StudioPageGoneHook on_studio_page_gone;
  RunSummary run_summary;
};

class App {
 public:
  virtual ~App() = default;
  /// Any thread (the handle it returns, too).
  virtual AppHandle handle() = 0;
  /// Main (UI) thread, before run(): each of these signals ends the run loop the way closing
  /// the last window does (Exiting, then the loop ends). Child processes keep default
  /// handling.
  virtual std::expected<void, std::string> quit_on_signals(std::span<const int> signals) = 0;
  /// Main (UI) thread, once. Creates the windows, calls the setup hook, delivers events until
  /// the loop ends, and returns then.
  virtual void run(RunHandler handler) = 0;
};

class WindowBackend;

/// The window shell over `backend` (make_window_backend in window_backend.h: the toolkit this
/// build was made with). Main thread: the thread that made the backend, the UI thread.
std::expected<std::unique_ptr<App>, std::string> build_app(Builder builder, AppConfig config,
                                                           std::shared_ptr<WindowBackend> backend);

}  // namespace zefra::window
