#include "window/recording_backend.h"

#include <sstream>
#include <utility>

namespace zefra::testing {

void RecordingBackend::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> RecordingBackend::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

int RecordingBackend::run_posted() {
  int ran = 0;
  while (run_one()) ++ran;
  return ran;
}

bool RecordingBackend::run_one() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (posted_.empty()) return false;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  task();
  return true;
}

void RecordingBackend::fire_timers() {
  // A timer's task may add timers: those wait for the next call.
  const std::size_t n = timers_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (auto fire = std::exchange(timers_[i], nullptr)) fire();
  }
}

void RecordingBackend::finish_evaluations() {
  for (auto& e : evaluations) {
    if (auto done = std::exchange(e.done, nullptr)) done();
  }
}

bool RecordingBackend::load(std::string_view label, std::string_view uri) {
  if (!events->on_navigation(label, uri, false)) return false;
  uris.insert_or_assign(std::string(label), std::string(uri));
  events->on_load_committed(label, uri);
  events->on_load_finished(label);
  return true;
}

std::string RecordingBackend::last_load(std::string_view label) {
  const std::string prefix = "load " + std::string(label) + " ";
  const auto all = calls();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->starts_with(prefix)) return it->substr(prefix.size());
  }
  return {};
}

bool RecordingBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  posted_.push_back(std::move(task));
  return true;
}

std::function<void()> RecordingBackend::after(std::chrono::milliseconds,
                                              std::function<void()> fire) {
  timers_.push_back(std::move(fire));
  const std::size_t at = timers_.size() - 1;
  return [this, at] { timers_[at] = nullptr; };
}

void RecordingBackend::start(window::WindowEvents& e, std::string_view) { events = &e; }

std::expected<void, std::string> RecordingBackend::watch_signals(std::span<const int>,
                                                                 std::function<void()> fire) {
  on_signal = std::move(fire);
  return {};
}

void RecordingBackend::run_loop() {
  if (while_running) while_running();
  std::lock_guard lock(mutex_);
  closed_ = true;
  posted_.clear();
}

void RecordingBackend::quit_loop() { record("quit"); }

std::vector<window::Rect> RecordingBackend::work_areas() { return areas; }

void RecordingBackend::create_window(const window::WindowSpec& ws) {
  created.push_back(ws);
  record("create " + ws.label);
}

void RecordingBackend::destroy_window(std::string_view label) {
  record("destroy " + std::string(label));
  events->on_window_closed(label);
}

void RecordingBackend::load_uri(std::string_view label, std::string_view uri) {
  record("load " + std::string(label) + " " + std::string(uri));
}

void RecordingBackend::reload(std::string_view label) { record("reload " + std::string(label)); }

std::string RecordingBackend::current_uri(std::string_view label) {
  auto it = uris.find(label);
  return it == uris.end() ? std::string() : it->second;
}

void RecordingBackend::evaluate(std::string_view label, std::string_view script,
                                std::function<void()> done) {
  record("eval " + std::string(label));
  evaluations.push_back({std::string(label), std::string(script), std::move(done)});
}

void RecordingBackend::present(std::string_view label) { record("present " + std::string(label)); }

void RecordingBackend::set_cookie(const window::ShellCookie& cookie, std::function<void()> done) {
  record("cookie " + cookie.host + " " + cookie.name + "=" + cookie.value);
  cookies_pending.push_back(std::move(done));
}

void RecordingBackend::clear_website_data(std::function<void()> done) {
  record("clear website data");
  clears_pending.push_back(std::move(done));
}

double RecordingBackend::zoom(std::string_view label) {
  auto it = zooms.find(label);
  return it == zooms.end() ? 1.0 : it->second;
}

void RecordingBackend::set_zoom(std::string_view label, double level) {
  zooms.insert_or_assign(std::string(label), level);
  std::ostringstream text;
  text << "zoom " << label << " " << level;
  record(text.str());
}

void RecordingBackend::toggle_fullscreen(std::string_view label) {
  record("fullscreen " + std::string(label));
}

void RecordingBackend::show_inspector(std::string_view label) {
  record("inspector " + std::string(label));
}

void RecordingBackend::ask_permission(std::string_view label,
                                      const window::PermissionQuestion& question,
                                      std::function<void(std::optional<bool>)> answer) {
  record("ask " + std::string(label));
  questions.push_back({std::string(label), question, std::move(answer)});
}

std::expected<void, std::string> RecordingBackend::open_outside(std::string_view label,
                                                                std::string_view uri) {
  record("outside " + std::string(label) + " " + std::string(uri));
  return {};
}

std::expected<void, std::string> RecordingBackend::open_folder(
    const std::filesystem::path& folder) {
  record("folder " + folder.string());
  return {};
}

void RecordingBackend::show_give_up(std::string_view label, std::string_view title,
                                    std::string_view text, std::string_view detail,
                                    std::function<void()> quit) {
  record("give-up " + std::string(label));
  give_ups.push_back({std::string(label), std::string(title), std::string(text),
                      std::string(detail), std::move(quit)});
}

}  // namespace zefra::testing
