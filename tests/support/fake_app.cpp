#include "support/fake_app.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "shell/boot_event.h"

namespace zefra::testing {

namespace {
constexpr std::string_view kPrefix = "window.__onBootEvent && window.__onBootEvent(";
constexpr std::string_view kSuffix = ");";
}  // namespace

FakeApp::FakeApp()
    : data_dir_(std::unexpected(std::string("no data folder set"))),
      resource_dir_(std::unexpected(std::string("no resource folder set"))) {}

bool FakeApp::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

std::expected<void, std::string> FakeApp::eval_script(std::string_view label, std::string script) {
  {
    std::lock_guard lock(mutex_);
    if (windows_.find(label) == windows_.end()) return std::unexpected(std::string("no window"));
    scripts_[std::string(label)].push_back(std::move(script));
    ++changes_;
  }
  changed_.notify_all();
  return {};
}

std::expected<void, std::string> FakeApp::eval_script_droppable(std::string_view label,
                                                                std::string script,
                                                                window::DropNotice) {
  return eval_script(label, std::move(script));
}

std::expected<void, std::string> FakeApp::present_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  desktop_calls_.push_back("present " + std::string(label));
  return {};
}

AppFolders FakeApp::folders() {
  std::lock_guard lock(mutex_);
  return AppFolders{data_dir_, resource_dir_};
}

std::optional<std::filesystem::path> FakeApp::data_dir() {
  std::lock_guard lock(mutex_);
  return data_dir_ ? std::optional(*data_dir_) : std::nullopt;
}

void FakeApp::record_window_call(std::string_view label, std::string call) {
  if (label != "main") return;
  {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(std::string_view("main"));
    window_calls_.emplace_back(it == scripts_.end() ? 0 : it->second.size(), std::move(call));
    ++changes_;
  }
  changed_.notify_all();
}

void FakeApp::allow_studio_origin(std::string_view url) {
  record_window_call("main", "allow " + std::string(url));
}

void FakeApp::withdraw_studio_origin(std::string_view url) {
  record_window_call("main", "withdraw " + std::string(url));
}

void FakeApp::set_studio_secret(std::string_view url, std::string secret) {
  {
    std::lock_guard lock(mutex_);
    secrets_.emplace_back(std::string(url), std::move(secret));
    ++changes_;
  }
  changed_.notify_all();
}

std::vector<std::pair<std::string, std::string>> FakeApp::studio_secrets() {
  std::lock_guard lock(mutex_);
  return secrets_;
}

void FakeApp::show_studio(std::string_view label, std::string_view url) {
  record_window_call(label, "navigate " + std::string(url));
}

void FakeApp::show_launcher(std::string_view label) { record_window_call(label, "launcher"); }

std::expected<void, std::string> FakeApp::open_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  desktop_calls_.push_back("open " + folder.string());
  if (desktop_error_) return std::unexpected(*desktop_error_);
  return {};
}

std::vector<std::string> FakeApp::desktop_calls() {
  std::lock_guard lock(mutex_);
  return desktop_calls_;
}

void FakeApp::fail_desktop_calls(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  desktop_error_ = std::move(error);
}

void FakeApp::open_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.insert(label);
}

void FakeApp::close_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void FakeApp::set_data_dir(std::expected<std::filesystem::path, std::string> dir) {
  std::lock_guard lock(mutex_);
  data_dir_ = std::move(dir);
}

void FakeApp::set_resource_dir(std::expected<std::filesystem::path, std::string> dir) {
  std::lock_guard lock(mutex_);
  resource_dir_ = std::move(dir);
}

std::vector<std::string> FakeApp::scripts(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = scripts_.find(label);
  return it == scripts_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<nlohmann::json> FakeApp::events() {
  std::lock_guard parse_lock(parse_mutex_);
  std::vector<std::string> fresh;
  {
    std::lock_guard lock(mutex_);
    if (auto it = scripts_.find(std::string_view("main")); it != scripts_.end()) {
      fresh.assign(it->second.begin() + static_cast<std::ptrdiff_t>(parsed_scripts_),
                   it->second.end());
    }
  }
  for (const auto& s : fresh) {
    parsed_events_.push_back(parse_boot_script(s));
    ++parsed_scripts_;
  }
  return parsed_events_;
}

std::vector<std::string> FakeApp::navigations() {
  std::vector<std::string> out;
  for (const auto& call : main_window_calls()) {
    if (call.starts_with("navigate ")) out.push_back(call.substr(9));
  }
  return out;
}

std::vector<std::string> FakeApp::main_window_calls() {
  std::vector<std::pair<std::size_t, std::string>> calls;
  {
    std::lock_guard lock(mutex_);
    calls = window_calls_;
  }
  const auto main = scripts("main");
  std::vector<std::string> out;
  auto next_call = calls.begin();
  for (std::size_t i = 0; i <= main.size(); ++i) {
    for (; next_call != calls.end() && next_call->first == i; ++next_call) {
      out.push_back(next_call->second);
    }
    if (i == main.size()) break;
    out.push_back("event");
  }
  return out;
}

std::vector<std::string> FakeApp::logs() {
  std::vector<std::string> out;
  for (const auto& e : events()) {
    if (e["log"].is_string()) out.push_back(e["log"].get<std::string>());
  }
  return out;
}

bool FakeApp::wait_for(const std::function<bool(const std::vector<nlohmann::json>&)>& pred,
                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The count is taken before looking, so a script that arrives while the predicate runs
    // ends the wait below at once instead of being missed until the deadline.
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      seen = changes_;
    }
    if (pred(events())) return true;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
      lock.unlock();
      return pred(events());
    }
    lock.unlock();
    // Lines come in bursts: looking again after each one would copy every event each time.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(2), deadline - std::chrono::steady_clock::now()));
  }
}

std::shared_ptr<const report::Reporter> FakeApp::reporter() {
  return std::make_shared<PageReport>(handle(), data_dir());
}

window::AppHandle FakeApp::handle() {
  return window::AppHandle(self_.lock());
}

std::shared_ptr<FakeApp> make_fake_app() {
  auto app = std::make_shared<FakeApp>();
  app->self_ = app;
  app->open_window("main");
  return app;
}

nlohmann::json event_with(const std::vector<nlohmann::json>& events, std::string_view member) {
  for (const auto& e : events) {
    if (auto it = e.find(member); it != e.end() && it->is_string()) return e;
  }
  return nullptr;
}

nlohmann::json parse_boot_script(const std::string& script) {
  if (!script.starts_with(kPrefix) || !script.ends_with(kSuffix)) {
    throw std::runtime_error("not a boot event script: " + script);
  }
  const std::string body =
      script.substr(kPrefix.size(), script.size() - kPrefix.size() - kSuffix.size());
  return nlohmann::json::parse(body);
}

}  // namespace zefra::testing
