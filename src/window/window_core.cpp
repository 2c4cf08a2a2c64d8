// The window core's AppCore members, callable from any thread; the studio's origin and the
// shell's own loads as other threads announce them; and the delivery of page scripts on the UI
// thread, gated by the document each window shows.

#include "window/window_core.h"

#include <utility>

#include "common/settings.h"
#include "common/url_parts.h"
#include "report/shell_messages.h"
#include "window/app_origin.h"
#include "window/earlier_website_data.h"
#include "window/navigation_policy.h"

namespace zefra::window {

/// `script` as it is evaluated in a window: it runs only in a document of the app's own scheme.
/// A batch sent while the launcher was the committed document can still reach the page after
/// the studio's navigation has committed (the shell loads the studio while events are on
/// their way); the page itself then drops it, so a studio page never runs the shell's scripts.
std::string launcher_only(const std::string& script) {
  return "if (location.protocol === \"" + std::string(window::kAppScheme) + ":\") {\n" + script +
         "\n}";
}

WindowCore::WindowCore(Builder builder, AppConfig config, std::shared_ptr<WindowBackend> backend)
    : builder_(std::move(builder)), config_(std::move(config)), backend_(std::move(backend)) {
  window::UiLoop loop;
  loop.post = [backend = backend_](std::function<void()> task) {
    return backend->post(std::move(task));
  };
  loop.after = [backend = backend_](std::chrono::milliseconds delay, std::function<void()> fire) {
    return backend->after(delay, std::move(fire));
  };
  // The batches call back into this core only on the UI thread, while it runs: the core
  // outlives them there (every AppHandle holds it).
  batches_ = window::EvalBatches::create(
      std::move(loop), kScriptQueueBytes, kBatchBytes,
      [this](const std::string& label, std::string script, std::function<void()> done) {
        deliver(label, std::move(script), std::move(done));
      },
      kBatchPatience);
}

WindowState* WindowCore::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// ---- AppCore: any thread ----

bool WindowCore::has_window(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.find(label) != labels_.end();
}

std::expected<void, std::string> WindowCore::eval_script(std::string_view label,
                                                         std::string script) {
  if (!batches_->queue().push(std::string(label), std::move(script))) {
    return std::unexpected(std::string("the application has ended"));
  }
  return {};
}

std::expected<void, std::string> WindowCore::eval_script_droppable(std::string_view label,
                                                                   std::string script,
                                                                   DropNotice notice) {
  if (!batches_->queue().push(std::string(label), std::move(script), notice)) {
    return std::unexpected(std::string("the application has ended"));
  }
  return {};
}

std::expected<void, std::string> WindowCore::present_window(std::string_view label) {
  const bool queued =
      backend_->post([self = shared_from_this(), label = std::string(label)] {
        if (self->find(label)) self->backend_->present(label);
      });
  if (!queued) return std::unexpected(std::string("the application has ended"));
  return {};
}

void WindowCore::allow_studio_origin(std::string_view url) {
  auto origin = window::loopback_origin_of(url);
  if (!origin) {
    report::shell_message("the studio address " + std::string(url) +
                  " is not a loopback address; not opened");
    origin = std::string();
  }
  announce(std::move(*origin), std::nullopt);
}

void WindowCore::withdraw_studio_origin(std::string_view url) {
  const auto origin = window::loopback_origin_of(url);
  {
    std::lock_guard lock(origin_mutex_);
    // A later run's origin stays: only the one of the backend that ended goes. Checked and
    // withdrawn under one lock, so an origin allowed meanwhile is never lost.
    if (!origin || *origin != latest_origin_) return;
    latest_origin_.clear();
    announced_origin_ = std::string();
  }
  (void)backend_->post([self = shared_from_this()] { self->take_announced(); });
}

void WindowCore::set_studio_secret(std::string_view url, std::string secret) {
  const auto parts = parse_url(url);
  if (!window::loopback_origin_of(url) || !parts) return;  // the studio's origin only
  {
    std::lock_guard lock(origin_mutex_);
    announced_cookies_.push_back(
        ShellCookie{parts->host, std::string(settings::kSessionCookieName), std::move(secret)});
  }
  (void)backend_->post([self = shared_from_this()] { self->take_announced(); });
}

void WindowCore::show_studio(std::string_view label, std::string_view url) {
  if (!window::loopback_origin_of(url)) return;  // the shell loads nothing but the studio here
  announce(std::nullopt, std::pair(std::string(label), std::string(url)));
}

void WindowCore::show_launcher(std::string_view label) {
  announce(std::nullopt, std::pair(std::string(label), std::string()));
}

/// Scripts reach the pages through the batch queue, not the UI queue, so a posted task alone
/// could run after a script pushed later (the Ready event, or the stopped screen). What is
/// asked is therefore left here at once and taken in by every delivery before its batch, by
/// the navigation rules before every decision, and by the posted task for the windows that
/// get no script.
void WindowCore::announce(std::optional<std::string> origin,
                          std::optional<std::pair<std::string, std::string>> load) {
  {
    std::lock_guard lock(origin_mutex_);
    if (origin) {
      latest_origin_ = *origin;
      announced_origin_ = std::move(*origin);
    }
    if (load) announced_loads_.push_back(std::move(*load));
  }
  (void)backend_->post([self = shared_from_this()] { self->take_announced(); });
}

// ---- UI thread ----

std::expected<void, std::string> WindowCore::open_folder(const std::filesystem::path& folder) {
  return backend_->open_folder(folder);
}

/// The studio origin last announced becomes the current one.
void WindowCore::take_announced_origin() {
  std::lock_guard lock(origin_mutex_);
  if (announced_origin_) studio_origin_ = *std::exchange(announced_origin_, std::nullopt);
}

/// The origin as above; then the cookies asked for go to the store, and the pages asked for
/// are loaded, in order, once every cookie asked for before them is in place. While the store
/// is being cleared of earlier launches' data both wait for it: a cookie set before the clear
/// ended could be cleared with it, and a page loaded before it could see the earlier data.
void WindowCore::take_announced() {
  std::vector<std::pair<std::string, std::string>> loads;
  std::vector<ShellCookie> cookies = std::exchange(held_cookies_, {});
  {
    std::lock_guard lock(origin_mutex_);
    if (announced_origin_) studio_origin_ = *std::exchange(announced_origin_, std::nullopt);
    loads.swap(announced_loads_);
    cookies.insert(cookies.end(), std::make_move_iterator(announced_cookies_.begin()),
                   std::make_move_iterator(announced_cookies_.end()));
    announced_cookies_.clear();
  }
  if (clearing_store_) {
    held_cookies_ = std::move(cookies);
    held_loads_.insert(held_loads_.end(), loads.begin(), loads.end());
    return;
  }
  for (const auto& cookie : cookies) {
    ++cookies_in_flight_;
    backend_->set_cookie(cookie, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      if (--self->cookies_in_flight_ == 0) self->load_held_pages();
    });
  }
  held_loads_.insert(held_loads_.end(), loads.begin(), loads.end());
  if (cookies_in_flight_ == 0) load_held_pages();
}

/// Once, before the first window and whatever it loads: the store of the web views is cleared
/// of what earlier launches' origins kept, when the toolkit keeps them there and the marker
/// of the one-time removal is not written yet; the marker is written once the store is clear
/// (not when it could not be written: tried again at the next launch).
void WindowCore::clear_earlier_store() {
  if (!config_.clear_earlier_store || config_.website_data.empty() ||
      !earlier_website_data_pending(config_.website_data)) {
    return;
  }
  clearing_store_ = true;
  // The store answers on its own time; a store that never answers must not keep the studio
  // from loading: after the patience the studio goes on without the clear (no marker, so the
  // next launch tries again).
  cancel_store_patience_ = backend_->after(kStoreClearPatience, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->clearing_store_) return;
    self->cancel_store_patience_ = nullptr;
    report::shell_message(
        "The web views' store did not say within " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStoreClearPatience)
                           .count()) +
        " s that the website data of earlier launches is removed; the studio goes on without "
        "it, and the next launch tries again.");
    self->clearing_store_ = false;
    self->take_announced();
  });
  backend_->clear_website_data([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (auto cancel = std::exchange(self->cancel_store_patience_, nullptr)) cancel();
    if (auto marked = mark_earlier_website_data_removed(self->config_.website_data); !marked) {
      report::shell_message(marked.error());
    } else {
      report::shell_message(
          "Removed the website data of earlier launches (the web views' store, cleared once: "
          "its origins of earlier ports are no launch's again).");
    }
    if (!self->clearing_store_) return;  // the studio already went on without it
    self->clearing_store_ = false;
    self->take_announced();
  });
}

void WindowCore::load_held_pages() {
  auto loads = std::exchange(held_loads_, {});
  for (const auto& [label, url] : loads) load_page(label, url);
}

/// The shell's own navigation of window `label`: the studio at `url`, or its launcher page
/// when `url` is empty. Scripts wait for a launcher page until it has loaded.
void WindowCore::load_page(const std::string& label, const std::string& url) {
  WindowState* w = find(label);
  if (!w) return;
  if (!url.empty()) {
    backend_->load_uri(label, url);
    return;
  }
  w->first_page_loaded = false;
  w->app_page_committed = false;
  load_own_page(*w, w->home_url);
}

/// Loads `uri` (an app-origin page) as the shell's own navigation: the navigation rules let
/// exactly this address through once.
void WindowCore::load_own_page(WindowState& w, const std::string& uri) {
  w.own_load = uri;
  backend_->load_uri(w.label, uri);
}

/// One batch of scripts for window `label`; `done` once the page has run it.
void WindowCore::deliver(const std::string& label, std::string script, std::function<void()> done) {
  take_announced();
  WindowState* w = find(label);
  if (!w) return done();  // the window has gone since the request
  if (!w->first_page_loaded) {
    w->early_scripts.push(std::move(script));
    // A batch arrives here only once the one held before it counts as done (the page's
    // patience ran out), so finishing that one again changes nothing.
    if (auto previous = std::exchange(w->early_done, std::move(done))) previous();
    return;
  }
  // The studio (or anything but the launcher) is on show: nothing of the shell's is its
  // business.
  if (!w->app_page_committed) return done();
  backend_->evaluate(label, launcher_only(script), std::move(done));
}

/// Whether window `label` shows a document of the studio's current origin.
bool WindowCore::studio_showing(std::string_view label) {
  return window::is_in_origin(backend_->current_uri(label), studio_origin_);
}

}  // namespace zefra::window
