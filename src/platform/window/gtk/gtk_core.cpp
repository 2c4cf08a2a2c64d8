// The GTK shell's AppCore members, callable from any thread, and the delivery of page scripts
// on the UI thread.

#include "platform/window/gtk/gtk_core.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/window/gtk/open_folder.h"
#include "platform/window/gtk/present_window.h"
#include "platform/window/navigation_policy.h"
#include "report/shell_messages.h"
#include "platform/window/app_origin.h"

namespace zefra::platform::gtk {

/// `script` as it is evaluated in a window: it runs only in a document of the app's own scheme.
/// A batch sent while the launcher was the committed document can still reach the page after
/// the studio's navigation has committed (the shell loads the studio while events are on
/// their way); the page itself then drops it, so a studio page never runs the shell's scripts.
std::string launcher_only(const std::string& script) {
  return "if (location.protocol === \"" + std::string(web::kAppScheme) + ":\") {\n" + script +
         "\n}";
}

GtkCore::GtkCore(Builder builder, AppConfig config,
                 std::expected<std::filesystem::path, std::string> data_dir,
                 std::expected<std::filesystem::path, std::string> resource_dir,
                 SandboxTrial sandbox_trial)
    : sandbox_trial_(std::move(sandbox_trial)),
      builder_(std::move(builder)),
      config_(std::move(config)),
      data_dir_(std::move(data_dir)),
      resource_dir_(std::move(resource_dir)),
      queue_(std::make_shared<UiQueue>()),
      batches_(web::EvalBatches::create(
          ui_loop_of(queue_), kScriptQueueBytes, kBatchBytes,
          [this](const std::string& label, std::string script, std::function<void()> done) {
            deliver(label, std::move(script), std::move(done));
          },
          kBatchPatience)) {}

// ---- AppCore: any thread ----

bool GtkCore::has_window(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.find(label) != labels_.end();
}

std::expected<void, std::string> GtkCore::eval_script(std::string_view label,
                                                      std::string script) {
  if (!batches_->queue().push(std::string(label), std::move(script))) {
    return std::unexpected(std::string("the application has ended"));
  }
  return {};
}

std::expected<void, std::string> GtkCore::eval_script_droppable(std::string_view label,
                                                                std::string script,
                                                                DropNotice notice) {
  if (!batches_->queue().push(std::string(label), std::move(script), notice)) {
    return std::unexpected(std::string("the application has ended"));
  }
  return {};
}

std::expected<void, std::string> GtkCore::present_window(std::string_view label) {
  const bool queued = queue_->post(
      [self = shared_from_this(), label = std::string(label)] { self->present(label); });
  if (!queued) return std::unexpected(std::string("the application has ended"));
  return {};
}

std::expected<std::filesystem::path, std::string> GtkCore::app_data_dir() { return data_dir_; }

std::expected<std::filesystem::path, std::string> GtkCore::resource_dir() {
  return resource_dir_;
}

void GtkCore::allow_studio_origin(std::string_view url) {
  auto origin = web::loopback_origin_of(url);
  if (!origin) {
    shell_message("the studio address " + std::string(url) +
                  " is not a loopback address; not opened");
    origin = std::string();
  }
  announce(std::move(*origin), std::nullopt);
}

void GtkCore::withdraw_studio_origin(std::string_view url) {
  const auto origin = web::loopback_origin_of(url);
  {
    std::lock_guard lock(origin_mutex_);
    // A later run's origin stays: only the one of the backend that ended goes. Checked and
    // withdrawn under one lock, so an origin allowed meanwhile is never lost.
    if (!origin || *origin != latest_origin_) return;
    latest_origin_.clear();
    announced_origin_ = std::string();
  }
  (void)queue_->post([self = shared_from_this()] { self->take_announced(); });
}

void GtkCore::show_studio(std::string_view label, std::string_view url) {
  if (!web::loopback_origin_of(url)) return;  // the shell loads nothing but the studio here
  announce(std::nullopt, std::pair(std::string(label), std::string(url)));
}

void GtkCore::show_launcher(std::string_view label) {
  announce(std::nullopt, std::pair(std::string(label), std::string()));
}

/// Scripts reach the pages through the batch queue, not the UI queue, so a posted task alone
/// could run after a script pushed later (the Ready event, or the stopped screen). What is
/// asked is therefore left here at once and taken in by every delivery before its batch, by
/// the navigation rules before every decision, and by the posted task for the windows that
/// get no script.
void GtkCore::announce(std::optional<std::string> origin,
                       std::optional<std::pair<std::string, std::string>> load) {
  {
    std::lock_guard lock(origin_mutex_);
    if (origin) {
      latest_origin_ = *origin;
      announced_origin_ = std::move(*origin);
    }
    if (load) announced_loads_.push_back(std::move(*load));
  }
  (void)queue_->post([self = shared_from_this()] { self->take_announced(); });
}

// ---- UI thread ----

std::expected<void, std::string> GtkCore::open_folder(const std::filesystem::path& folder) {
  return gtk::open_folder(folder);
}

/// The studio origin last announced becomes the current one.
void GtkCore::take_announced_origin() {
  std::lock_guard lock(origin_mutex_);
  if (announced_origin_) studio_origin_ = *std::exchange(announced_origin_, std::nullopt);
}

/// The origin as above; then the pages asked for are loaded, in order.
void GtkCore::take_announced() {
  std::vector<std::pair<std::string, std::string>> loads;
  {
    std::lock_guard lock(origin_mutex_);
    if (announced_origin_) studio_origin_ = *std::exchange(announced_origin_, std::nullopt);
    loads.swap(announced_loads_);
  }
  for (const auto& [label, url] : loads) load_page(label, url);
}

/// The shell's own navigation of window `label`: the studio at `url`, or its launcher page
/// when `url` is empty. Scripts wait for a launcher page until it has loaded.
void GtkCore::load_page(const std::string& label, const std::string& url) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  WindowRecord& rec = *it->second;
  if (!url.empty()) {
    webkit_web_view_load_uri(rec.view, url.c_str());
    return;
  }
  rec.first_page_loaded = false;
  rec.app_page_committed = false;
  load_own_page(rec.nav, rec.home_url);
}

/// One batch of scripts for window `label`; `done` once the page has run it.
void GtkCore::deliver(const std::string& label, std::string script, std::function<void()> done) {
  take_announced();
  auto it = windows_.find(label);
  if (it == windows_.end()) return done();  // the window has gone since the request
  if (!it->second->first_page_loaded) {
    WindowRecord& rec = *it->second;
    rec.early_scripts.push(std::move(script));
    // A batch arrives here only once the one held before it counts as done (the page's
    // patience ran out), so finishing that one again changes nothing.
    if (auto previous = std::exchange(rec.early_done, std::move(done))) previous();
    return;
  }
  // The studio (or anything but the launcher) is on show: nothing of the shell's is its
  // business.
  if (!it->second->app_page_committed) return done();
  evaluate(it->second->view, launcher_only(script), std::move(done));
}

void GtkCore::present(const std::string& label) {
  auto it = windows_.find(label);
  if (it != windows_.end()) present_toplevel(GTK_WINDOW(it->second->window.get()));
}

void GtkCore::evaluate(WebKitWebView* view, const std::string& script,
                       std::function<void()> done) {
  auto* pending = done ? new std::function<void()>(std::move(done)) : nullptr;
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr,
                                      pending ? &GtkCore::on_evaluated : nullptr, pending);
}

void GtkCore::on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
  GError* raw = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);  // a script that failed is the page's business
  (*done)();
}

}  // namespace zefra::platform::gtk
