#pragma once
// A recording window shell for tests: it keeps every script evaluated per window label, can
// lose its window to show the drop path, and serves folders chosen by the test.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boot/boot_context.h"
#include "report/reporter.h"
#include "window/window_shell.h"

namespace zefra::testing {

class FakeApp : public window::AppCore {
 public:
  FakeApp();

  // AppCore
  bool has_window(std::string_view label) override;
  std::expected<void, std::string> eval_script(std::string_view label, std::string script) override;
  /// Kept like any other script: the fake never drops one.
  std::expected<void, std::string> eval_script_droppable(std::string_view label, std::string script,
                                                         window::DropNotice notice) override;
  /// Recorded as "present <label>" among the desktop calls.
  std::expected<void, std::string> present_window(std::string_view label) override;
  void allow_studio_origin(std::string_view url) override;
  void withdraw_studio_origin(std::string_view url) override;
  void set_studio_secret(std::string_view url, std::string secret) override;
  void show_studio(std::string_view label, std::string_view url) override;
  void show_launcher(std::string_view label) override;
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;

  // Test controls.
  void open_window(const std::string& label);
  void close_window(const std::string& label);
  /// The folders a run of this test gets (BootState::folders), and the data folder alone when
  /// it is known.
  void set_data_dir(std::expected<std::filesystem::path, std::string> dir);
  void set_resource_dir(std::expected<std::filesystem::path, std::string> dir);
  AppFolders folders();
  std::optional<std::filesystem::path> data_dir();

  /// Every script evaluated in window `label`, in the order received.
  std::vector<std::string> scripts(const std::string& label = "main");
  /// The BootEvent objects of the scripts of window "main", parsed back from JSON.
  std::vector<nlohmann::json> events();
  /// The addresses window "main" was sent to by show_studio, in order.
  std::vector<std::string> navigations();
  /// What window "main" was asked for, in order: "allow <url>" for every studio address the
  /// windows were told to accept, "withdraw <url>" for every one withdrawn, "navigate <url>"
  /// for every show_studio, "launcher" for every show_launcher, "event" for every script.
  /// Shows whether an address was allowed before the page was sent there.
  std::vector<std::string> main_window_calls();
  /// The session secrets handed to the windows, as (studio address, secret), in order.
  std::vector<std::pair<std::string, std::string>> studio_secrets();
  /// Desktop actions asked for, in order: "open <folder>".
  std::vector<std::string> desktop_calls();
  /// From now on open_folder fails with `error` (nullopt: it succeeds).
  void fail_desktop_calls(std::optional<std::string> error);
  /// Only the `log` texts of the events, in order.
  std::vector<std::string> logs();
  /// Waits until `pred(events())` holds or the time-out passes; returns whether it held.
  bool wait_for(const std::function<bool(const std::vector<nlohmann::json>&)>& pred,
                std::chrono::milliseconds timeout);

  window::AppHandle handle();
  /// The page bridge over this window shell: what a boot run reports lands in scripts().
  std::shared_ptr<const report::Reporter> reporter();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;  // scripts received so far, any window (under mutex_)
  std::set<std::string, std::less<>> windows_;
  std::map<std::string, std::vector<std::string>, std::less<>> scripts_;
  // (number of scripts of window "main" before it, "allow <url>" and so on) of every origin
  // and page request.
  std::vector<std::pair<std::size_t, std::string>> window_calls_;
  std::vector<std::pair<std::string, std::string>> secrets_;
  void record_window_call(std::string_view label, std::string call);
  std::expected<std::filesystem::path, std::string> data_dir_;
  std::expected<std::filesystem::path, std::string> resource_dir_;
  std::vector<std::string> desktop_calls_;
  std::optional<std::string> desktop_error_;
  std::weak_ptr<FakeApp> self_;
  // The events of window "main" parsed so far: tests that wait for thousands of lines ask for
  // the events after every few, and parsing them all again each time made such a wait
  // quadratic (20 s for 8,000 lines).
  std::mutex parse_mutex_;  // taken before mutex_, never after it
  std::size_t parsed_scripts_ = 0;
  std::vector<nlohmann::json> parsed_events_;
  friend std::shared_ptr<FakeApp> make_fake_app();
};

/// A fake with the window "main" open.
std::shared_ptr<FakeApp> make_fake_app();

/// The first event whose `member` is a string ("url" marks the Ready event, "error" a failed
/// run), or null. Tests look for it rather than take the last event: the backend's log lines
/// come from reader threads, and nothing orders them against the boot run's own events.
nlohmann::json event_with(const std::vector<nlohmann::json>& events, std::string_view member);

/// Parses the JSON argument out of a bridge script; throws when the script is malformed.
nlohmann::json parse_boot_script(const std::string& script);

}  // namespace zefra::testing
