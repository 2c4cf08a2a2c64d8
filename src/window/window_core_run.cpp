// Building and running the window shell over a backend, and the windows' lives: created from
// the configuration when the loop starts, forgotten when they close; the run ends with the
// last one or a quit signal.

#include <algorithm>
#include <utility>

#include "window/app_origin.h"
#include "window/window_core.h"

namespace zefra::window {

std::expected<void, std::string> WindowCore::quit_on_signals(std::span<const int> signals) {
  // The backend calls back on the UI thread, during the run this core outlives.
  return backend_->watch_signals(signals, [this] { request_exit(); });
}

void WindowCore::run(RunHandler handler) {
  handler_ = std::move(handler);
  backend_->start(*this, window::kAppScheme);
  clear_earlier_store();
  for (const auto& wc : config_.windows) create_window(wc);
  if (builder_.setup) builder_.setup(handle());
  // A quit before the loop started must not be lost to the loop.
  if (!exit_started_) backend_->run_loop();

  batches_->queue().close();
  std::vector<std::string> left;
  for (const auto& [label, w] : windows_) left.push_back(label);
  for (const auto& label : left) backend_->destroy_window(label);
}

void WindowCore::emit(RunEvent event) {
  if (handler_) handler_(handle(), event);
}

/// Closing the last window, Quit, or a quit signal: exiting, then the loop ends. Runs once.
void WindowCore::request_exit() {
  if (exit_started_) return;
  exit_started_ = true;
  save_places();  // while the windows still report where they are
  emit(RunEvent::Exiting);
  backend_->quit_loop();
}

void WindowCore::on_quit_requested() { request_exit(); }

void WindowCore::create_window(const WindowConfig& wc) {
  auto w = std::make_unique<WindowState>();
  w->label = wc.label;
  w->api = std::find(config_.api_windows.begin(), config_.api_windows.end(), wc.label) !=
           config_.api_windows.end();
  w->home_url = window::app_url(wc.url);

  WindowSpec ws;
  ws.label = wc.label;
  ws.title = wc.title;
  ws.size = Size{wc.width, wc.height};
  ws.minimum = Size{wc.min_width, wc.min_height};
  ws.centered = wc.centered;
  ws.background = wc.background;
  ws.inspector = config_.inspector;
  // Top frame only, and only documents of the app origin: a page loaded from anywhere else
  // (the studio's loopback address included) never sees the API.
  if (w->api) {
    ws.page_api = PageApiSpec{window::page_api_script(), std::string(window::kAppOriginPrefix),
                                std::string(window::kMessageHandler)};
  }
  ws = place(wc, *w, std::move(ws));

  WindowState& state = *w;
  windows_.insert_or_assign(wc.label, std::move(w));
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(wc.label);
  }
  backend_->create_window(ws);
  load_own_page(state, state.home_url);
}

void WindowCore::on_window_closed(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto node = windows_.extract(it);
  {
    std::lock_guard lock(labels_mutex_);
    if (auto l = labels_.find(label); l != labels_.end()) labels_.erase(l);
  }
  WindowState& w = *node.mapped();
  remember_place(w);
  if (w.early_done) std::exchange(w.early_done, nullptr)();
  if (windows_.empty()) request_exit();
}

std::expected<std::unique_ptr<App>, std::string> build_app(
    Builder builder, AppConfig config, std::shared_ptr<WindowBackend> backend) {
  if (config.windows.empty()) {
    return std::unexpected(std::string("the configuration names no window"));
  }
  if (!backend) return std::unexpected(std::string("no window backend"));

  class CoreApp final : public App {
   public:
    explicit CoreApp(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}
    AppHandle handle() override { return core_->handle(); }
    std::expected<void, std::string> quit_on_signals(std::span<const int> signals) override {
      return core_->quit_on_signals(signals);
    }
    void run(RunHandler handler) override { core_->run(std::move(handler)); }

   private:
    std::shared_ptr<WindowCore> core_;
  };
  return std::make_unique<CoreApp>(
      std::make_shared<WindowCore>(std::move(builder), std::move(config), std::move(backend)));
}

}  // namespace zefra::window
