#pragma once
// A window backend with no toolkit: it records what the window core asks of it, keeps posted
// tasks, timers and script completions until the test runs them, and plays the toolkit's part
// only where a test tells it to (a load committing, a key, a lost web process).

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "window/window_backend.h"

namespace zefra::testing {

class RecordingBackend final : public window::WindowBackend {
 public:
  struct Evaluation {
    std::string label;
    std::string script;
    std::function<void()> done;  // empty when the core asked for no completion
  };

  // ---- what the core asked, in order ----
  /// "create main", "load main <uri>", "eval main", "reload main", "present main",
  /// "zoom main <level>", "fullscreen main", "inspector main", "ask main",
  /// "outside main <uri>", "folder <path>",
  /// "give-up main", "destroy main", "quit", "cookie <host> <name>=<value>", "clear website data".
  std::vector<std::string> calls();
  std::vector<window::WindowSpec> created;
  std::vector<Evaluation> evaluations;
  struct GiveUp {
    std::string label, title, text, detail;
    std::function<void()> quit;
  };
  std::vector<GiveUp> give_ups;
  struct Question {
    std::string label;
    window::PermissionQuestion question;
    std::function<void(std::optional<bool>)> answer;
  };
  std::vector<Question> questions;  // "ask main": what ask_permission was given
  /// What each cookie's store says once it has the cookie; the test calls them.
  std::vector<std::function<void()>> cookies_pending;
  /// What the store says once each clear_website_data is done; the test calls them.
  std::vector<std::function<void()>> clears_pending;

  // ---- the toolkit's part, as the test plays it ----
  window::WindowEvents* events = nullptr;  // set by start()
  /// The address each window shows: set by load_uri (a load starts) and by the test.
  std::map<std::string, std::string, std::less<>> uris;
  std::map<std::string, double, std::less<>> zooms;
  std::vector<window::Rect> areas{{0, 0, 1920, 1080}};
  /// Runs inside run_loop: the test's body while the shell runs.
  std::function<void()> while_running;

  /// Runs posted tasks (and what they post) until none is left; how many ran.
  int run_posted();
  /// Runs the oldest posted task only; false when there was none.
  bool run_one();
  /// Fires every timer still pending (each once).
  void fire_timers();
  /// Completes every evaluation that waits for its page.
  void finish_evaluations();
  /// The page of `label` loads `uri`: the navigation request (true when the core let it go
  /// on), then, if it may, the commit and the end of the load.
  bool load(std::string_view label, std::string_view uri);
  /// The last address the core asked window `label` to load, or empty.
  std::string last_load(std::string_view label);

  // WindowBackend
  bool post(std::function<void()> task) override;
  std::function<void()> after(std::chrono::milliseconds delay,
                              std::function<void()> fire) override;
  void start(window::WindowEvents& events, std::string_view scheme) override;
  std::expected<void, std::string> watch_signals(std::span<const int> signals,
                                                 std::function<void()> on_signal) override;
  void run_loop() override;
  void quit_loop() override;
  std::vector<window::Rect> work_areas() override;
  void create_window(const window::WindowSpec& ws) override;
  void destroy_window(std::string_view label) override;
  void load_uri(std::string_view label, std::string_view uri) override;
  void reload(std::string_view label) override;
  std::string current_uri(std::string_view label) override;
  void evaluate(std::string_view label, std::string_view script,
                std::function<void()> done) override;
  void set_cookie(const window::ShellCookie& cookie, std::function<void()> done) override;
  void clear_website_data(std::function<void()> done) override;
  void present(std::string_view label) override;
  double zoom(std::string_view label) override;
  void set_zoom(std::string_view label, double level) override;
  void toggle_fullscreen(std::string_view label) override;
  void show_inspector(std::string_view label) override;
  void ask_permission(std::string_view label, const window::PermissionQuestion& question,
                      std::function<void(std::optional<bool>)> answer) override;
  std::expected<void, std::string> open_outside(std::string_view label,
                                                std::string_view uri) override;
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;
  void show_give_up(std::string_view label, std::string_view title, std::string_view text,
                    std::string_view detail, std::function<void()> quit) override;

  std::function<void()> on_signal;  // what watch_signals was given

 private:
  void record(std::string call);
  std::mutex mutex_;  // posted_, closed_, calls_: post() comes from any thread
  std::deque<std::function<void()>> posted_;
  bool closed_ = false;
  std::vector<std::string> calls_;
  std::vector<std::function<void()>> timers_;  // empty once fired or cancelled
};

}  // namespace zefra::testing
