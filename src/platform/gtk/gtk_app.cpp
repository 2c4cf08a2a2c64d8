// The GTK 3 + WebKitGTK 4.1 window shell. Everything that touches GTK or WebKit runs on the
// thread that built the application (the UI thread); other threads reach it only through the
// UI queue.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/app_folders.h"
#include "platform/gtk/app_origin.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/eval_batch.h"
#include "platform/gtk/glib_handles.h"
#include "platform/gtk/key_bindings.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/open_folder.h"
#include "platform/gtk/page_commands.h"
#include "platform/gtk/present_window.h"
#include "platform/gtk/script_backlog.h"
#include "platform/gtk/ui_queue.h"
#include "platform/gtk/web_sandbox.h"
#include "platform/gtk/web_view_policy.h"
#include "platform/window_shell.h"

namespace zefra::platform {
namespace gtk {
namespace {

class GtkCore;

/// One open window. UI thread only; owned by GtkCore::windows_.
struct WindowRecord {
  GtkCore* core = nullptr;
  std::string label;
  std::string home_url;  // the app-origin page the window opens on
  GObjectPtr<GtkWidget> window;
  GObjectPtr<WebKitUserContentManager> content;
  WebKitWebView* view = nullptr;    // owned by `window`
  bool api = false;                 // this window may get the page API
  bool app_page_committed = false;  // the document last committed is of the app origin
  // Scripts asked for while no page can take them: before the first page has finished
  // loading, and while the launcher page loads again after the web process ended. Evaluated
  // then, in order: a boot that finishes quickly must not lose its events (the final one
  // carries the studio's address) to a page that is still loading.
  bool first_page_loaded = false;
  ScriptBacklog early_scripts;  // batches, bounded
  // Finishes the held batch once the page has loaded; later batches wait in the bounded queue.
  std::function<void()> early_done;
  NavigationGuard nav;
  KeyTargets keys;
  int page_losses_in_a_row = 0;  // web process ends with no page loaded in between
};

// How much script text may wait for the pages, how much of it one batch may carry, and how long
// a page may take to run a batch before the next one is handed to it anyway. A batch's size
// sets the web process's peak memory while it parses it (a 4 MiB batch of log lines cost the
// page over 100 MB); a quarter MiB still carries a few thousand lines per evaluation.
constexpr std::size_t kScriptQueueBytes = std::size_t{4} << 20;
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
constexpr std::chrono::milliseconds kBatchPatience{5000};

class GtkCore final : public AppCore, public std::enable_shared_from_this<GtkCore> {
 public:
  GtkCore(Builder builder, AppConfig config,
          std::expected<std::filesystem::path, std::string> data_dir,
          std::expected<std::filesystem::path, std::string> resource_dir,
          SandboxTrial sandbox_trial)
      : sandbox_trial_(std::move(sandbox_trial)),
        builder_(std::move(builder)),
        config_(std::move(config)),
        data_dir_(std::move(data_dir)),
        resource_dir_(std::move(resource_dir)),
        queue_(std::make_shared<UiQueue>()),
        batches_(EvalBatches::create(
            queue_, kScriptQueueBytes, kBatchBytes,
            [this](const std::string& label, std::string script, std::function<void()> done) {
              deliver(label, std::move(script), std::move(done));
            },
            kBatchPatience)) {}

  // ---- AppCore: any thread ----

  bool has_window(std::string_view label) override {
    std::lock_guard lock(labels_mutex_);
    return labels_.find(label) != labels_.end();
  }

  std::expected<void, std::string> eval_script(std::string_view label,
                                               std::string script) override {
    if (!batches_->queue().push(std::string(label), std::move(script))) {
      return std::unexpected(std::string("the application has ended"));
    }
    return {};
  }

  std::expected<void, std::string> eval_script_droppable(std::string_view label, std::string script,
                                                         DropNotice notice) override {
    if (!batches_->queue().push(std::string(label), std::move(script), notice)) {
      return std::unexpected(std::string("the application has ended"));
    }
    return {};
  }

  std::expected<void, std::string> present_window(std::string_view label) override {
    const bool queued = queue_->post(
        [self = shared_from_this(), label = std::string(label)] { self->present(label); });
    if (!queued) return std::unexpected(std::string("the application has ended"));
    return {};
  }

  std::expected<std::filesystem::path, std::string> app_data_dir() override { return data_dir_; }
  std::expected<std::filesystem::path, std::string> resource_dir() override {
    return resource_dir_;
  }

  std::shared_ptr<void> managed(std::type_index type) override {
    // Filled at build time and never changed, so readable without a lock.
    auto it = builder_.managed.find(type);
    return it == builder_.managed.end() ? nullptr : it->second;
  }

  void allow_studio_origin(std::string_view url) override {
    auto origin = loopback_origin_of(url);
    if (!origin) {
      std::fprintf(stderr, "the studio address %.*s is not a loopback address; not opened\n",
                   static_cast<int>(url.size()), url.data());
      origin = std::string();
    }
    // Scripts reach the pages through the batch queue, not the UI queue, so a posted task
    // alone could run after a script pushed later (the Ready event, or the navigation to the
    // new port). The origin is therefore left here at once and taken in by every delivery
    // before its batch, and by the posted task for the windows that get no script.
    {
      std::lock_guard lock(origin_mutex_);
      announced_origin_ = std::move(*origin);
    }
    (void)queue_->post([self = shared_from_this()] { self->take_announced_origin(); });
  }

  // ---- UI thread ----

  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
    return gtk::open_folder(folder);
  }

  AppHandle handle() { return AppHandle(shared_from_this()); }

  std::expected<void, std::string> quit_on_signals(std::span<const int> signals) {
    for (int sig : signals) {
      guint id = g_unix_signal_add(sig, &GtkCore::on_quit_signal, this);
      if (id == 0) return std::unexpected("signal " + std::to_string(sig) + " cannot be watched");
      signal_sources_.emplace_back(id);
    }
    return {};
  }

  void run(RunHandler handler) {
    handler_ = std::move(handler);
    loop_ = g_main_loop_new(nullptr, FALSE);
    enable_web_sandbox(sandbox_trial_);
    handle_downloads(webkit_web_context_get_default());
    register_app_scheme();
    for (const auto& wc : config_.windows) create_window(wc);
    if (builder_.setup) builder_.setup(handle());
    emit(RunEvent::Ready);
    // A quit before the loop started must not be lost to g_main_loop_run.
    if (!exit_started_) g_main_loop_run(loop_);

    batches_->queue().close();
    queue_->close();
    signal_sources_.clear();
    std::vector<GtkWidget*> left;
    for (auto& [label, rec] : windows_) left.push_back(rec->window.get());
    for (GtkWidget* w : left) gtk_widget_destroy(w);
    g_main_loop_unref(std::exchange(loop_, nullptr));
  }

 private:
  void emit(RunEvent event) {
    if (handler_) handler_(handle(), event);
  }

  /// Closing the last window, or a quit signal: exit requested, then exiting, then the loop
  /// ends. Runs once.
  void request_exit() {
    if (exit_started_) return;
    exit_started_ = true;
    emit(RunEvent::ExitRequested);
    emit(RunEvent::Exiting);
    if (loop_) g_main_loop_quit(loop_);
  }

  static gboolean on_quit_signal(gpointer data) {
    static_cast<GtkCore*>(data)->request_exit();
    return G_SOURCE_CONTINUE;
  }

  /// The studio origin last announced by allow_studio_origin becomes the current one.
  void take_announced_origin() {
    std::lock_guard lock(origin_mutex_);
    if (announced_origin_) studio_origin_ = *std::exchange(announced_origin_, std::nullopt);
  }

  /// One batch of scripts for window `label`; `done` once the page has run it.
  void deliver(const std::string& label, std::string script, std::function<void()> done) {
    take_announced_origin();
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
    evaluate(it->second->view, script, std::move(done));
  }

  void present(const std::string& label) {
    auto it = windows_.find(label);
    if (it != windows_.end()) present_toplevel(GTK_WINDOW(it->second->window.get()));
  }

  static void evaluate(WebKitWebView* view, const std::string& script,
                       std::function<void()> done = nullptr) {
    auto* pending = done ? new std::function<void()>(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr,
                                        pending ? &GtkCore::on_evaluated : nullptr, pending);
  }

  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
    GError* raw = nullptr;
    GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    GErrorPtr error(raw);  // a script that failed is the page's business
    (*done)();
  }

  // ---- The app origin ----

  void register_app_scheme() {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(),
                                           &GtkCore::on_app_scheme_request, this, nullptr);
  }

  static void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkCore*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = self->config_.assets.end();
    if (uri && path && is_app_origin(uri)) asset = self->config_.assets.find(path);
    if (asset == self->config_.assets.end()) {
      // A plain 404: an error page would be a document of the app origin.
      static constexpr std::string_view kNotFound = "Not Found";
      GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
      GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
      webkit_uri_scheme_response_set_status(response.get(), 404, std::string(kNotFound).c_str());
      webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
      webkit_uri_scheme_request_finish_with_response(request, response.get());
      return;
    }
    const std::string& body = asset->second;
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_content_type(response.get(),
                                                std::string(mime_type_for(asset->first)).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // ---- Windows ----

  void create_window(const WindowConfig& wc) {
    auto rec = std::make_unique<WindowRecord>();
    rec->core = this;
    rec->label = wc.label;
    rec->api = std::find(config_.api_windows.begin(), config_.api_windows.end(), wc.label) !=
               config_.api_windows.end();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    rec->window.reset(GTK_WIDGET(g_object_ref(window)));
    GtkWindow* win = GTK_WINDOW(window);
    gtk_window_set_title(win, wc.title.c_str());
    gtk_window_set_default_size(win, wc.width, wc.height);
    GdkGeometry hints{};
    hints.min_width = wc.min_width;
    hints.min_height = wc.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (wc.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);

    const GdkRGBA background{wc.background.r / 255.0, wc.background.g / 255.0,
                             wc.background.b / 255.0, wc.background.a / 255.0};
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    GCharPtr colour(gdk_rgba_to_string(&background));
    const std::string rule = std::string("window { background-color: ") + colour.get() + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    rec->content.reset(webkit_user_content_manager_new());
    if (rec->api) install_page_api(*rec);

    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", rec->content.get(), nullptr));
    rec->view = WEBKIT_WEB_VIEW(view);
    webkit_web_view_set_background_color(rec->view, &background);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkCore::on_load_changed), rec.get());
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(&GtkCore::on_web_process_terminated), rec.get());
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkCore::on_window_destroy), rec.get());

    rec->nav = NavigationGuard{rec->view, win, &studio_origin_, std::nullopt};
    attach_navigation_policy(&rec->nav);
    rec->keys = KeyTargets{win, rec->view, [this] { request_exit(); },
                           [r = rec.get()] { reload_studio_page(r->nav); }};
    attach_key_bindings(&rec->keys);

    rec->home_url = app_url(wc.url);
    load_own_page(rec->nav, rec->home_url);
    gtk_widget_show_all(window);

    {
      std::lock_guard lock(labels_mutex_);
      labels_.insert(wc.label);
    }
    windows_.insert_or_assign(wc.label, std::move(rec));
  }

  static void on_window_destroy(GtkWidget*, gpointer data) {
    auto* rec = static_cast<WindowRecord*>(data);
    rec->core->forget_window(rec->label);
  }

  void forget_window(const std::string& label) {
    auto node = windows_.extract(label);
    if (node.empty()) return;
    {
      std::lock_guard lock(labels_mutex_);
      labels_.erase(label);
    }
    WindowRecord* rec = node.mapped().get();
    if (rec->early_done) std::exchange(rec->early_done, nullptr)();
    g_signal_handlers_disconnect_by_data(rec->view, rec);
    g_signal_handlers_disconnect_by_data(rec->content.get(), rec);
    g_signal_handlers_disconnect_by_data(rec->window.get(), rec);
    emit(RunEvent::WindowEvent);
    if (windows_.empty()) request_exit();
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* rec = static_cast<WindowRecord*>(data);
    if (event == WEBKIT_LOAD_FINISHED) rec->page_losses_in_a_row = 0;
    if (event == WEBKIT_LOAD_FINISHED && !rec->first_page_loaded) {
      rec->first_page_loaded = true;
      auto held = rec->early_scripts.drain();
      if (held.dropped > 0) {
        std::fprintf(stderr,
                     "%zu batches of page messages were dropped while no page could take them "
                     "(the newest %zu were kept)\n",
                     held.dropped, held.scripts.size());
      }
      for (const auto& script : held.scripts) evaluate(view, script);
      if (rec->early_done) std::exchange(rec->early_done, nullptr)();
      return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<WindowRecord*>(data)->app_page_committed = uri && is_app_origin(uri);
  }

  // ---- The web process ending ----

  /// The user always gets a way forward: with the studio on show, the launcher comes back
  /// with an error and its retry button (through the shell's hook); with the launcher on
  /// show, it is loaded again.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* rec = static_cast<WindowRecord*>(data);
    rec->core->recover_page(*rec, reason);
  }

  void recover_page(WindowRecord& rec, WebKitWebProcessTerminationReason reason) {
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                      : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was stopped"
                                                                         : "crashed";
    std::fprintf(stderr, "the web process of window %s %s\n", rec.label.c_str(), why);
    // A web process that cannot even load the launcher page would otherwise restart forever.
    if (++rec.page_losses_in_a_row > kMaxPageLossesInARow) {
      std::fprintf(stderr, "the window's page cannot be shown; giving up\n");
      return;
    }
    const char* showing = webkit_web_view_get_uri(rec.view);
    const bool studio_showing = showing && is_in_origin(showing, studio_origin_);
    rec.first_page_loaded = false;
    rec.app_page_committed = false;
    load_own_page(rec.nav, rec.home_url);
    if (studio_showing && builder_.on_studio_page_gone) {
      builder_.on_studio_page_gone(handle(), rec.label);
    }
  }

  // ---- The page API ----

  void install_page_api(WindowRecord& rec) {
    // Top frame only, and only documents of the app origin: a page loaded from anywhere
    // else (the studio's loopback address included) never sees the API.
    const std::string allow = std::string(kAppOriginPrefix) + "*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(page_api_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(rec.content.get(), script);
    webkit_user_script_unref(script);

    const std::string name(kMessageHandler);
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect(rec.content.get(), signal.c_str(), G_CALLBACK(&GtkCore::on_page_message),
                     &rec);
    webkit_user_content_manager_register_script_message_handler_with_reply(rec.content.get(),
                                                                           name.c_str(), nullptr);
  }

  static gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) {
    auto* rec = static_cast<WindowRecord*>(data);
    rec->core->answer_page_message(*rec, value, reply);
    return TRUE;
  }

  void answer_page_message(WindowRecord& rec, JSCValue* value, WebKitScriptMessageReply* reply) {
    // The message handler is visible to whatever document the view shows, so the sender is
    // judged here on every message: the committed document and the view's current address
    // must both be of the app origin (a navigation away in progress counts as away).
    const char* uri = webkit_web_view_get_uri(rec.view);
    const bool may_invoke = rec.api && rec.app_page_committed && uri && is_app_origin(uri);
    std::string message;
    if (may_invoke && jsc_value_is_string(value)) {
      GCharPtr text(jsc_value_to_string(value));
      if (text) message = text.get();
    }
    const AppHandle app = handle();
    std::expected<nlohmann::json, std::string> answer;
    try {
      answer = answer_invoke(may_invoke, message,
                             [&](std::string_view command,
                                 const nlohmann::json& args) -> std::optional<nlohmann::json> {
                               if (!builder_.on_command) return std::nullopt;
                               return builder_.on_command(app, command, args);
                             });
    } catch (const std::exception& e) {
      answer = std::unexpected(std::string("command failed: ") + e.what());
    }
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
      return;
    }
    const std::string json = answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    GObjectPtr<JSCValue> result(
        jsc_value_new_from_json(jsc_value_get_context(value), json.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
  }

  SandboxTrial sandbox_trial_;  ///< UI thread: judged once, when the loop starts
  Builder builder_;
  const AppConfig config_;
  const std::expected<std::filesystem::path, std::string> data_dir_;
  const std::expected<std::filesystem::path, std::string> resource_dir_;
  std::shared_ptr<UiQueue> queue_;
  std::shared_ptr<EvalBatches> batches_;

  std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;  // labels of open windows, for any thread

  // UI thread only.
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
  RunHandler handler_;
  GMainLoop* loop_ = nullptr;
  bool exit_started_ = false;
  std::vector<SourceId> signal_sources_;
  std::string studio_origin_;  // "http://127.0.0.1:{port}" of the current run, or empty

  std::mutex origin_mutex_;
  std::optional<std::string> announced_origin_;  // not yet taken in by the UI thread

  static constexpr int kMaxPageLossesInARow = 3;
};

class GtkApp final : public App {
 public:
  explicit GtkApp(std::shared_ptr<GtkCore> core) : core_(std::move(core)) {}
  AppHandle handle() override { return core_->handle(); }
  std::expected<void, std::string> quit_on_signals(std::span<const int> signals) override {
    return core_->quit_on_signals(signals);
  }
  void run(RunHandler handler) override { core_->run(std::move(handler)); }

 private:
  std::shared_ptr<GtkCore> core_;
};

std::expected<void, std::string> set_default_window_icon(const std::string& png) {
  if (png.empty()) return {};
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* raw = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                          png.size(), &raw) &&
                  gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr error(raw);
  if (!ok) {
    return std::unexpected(std::string("the window icon cannot be decoded: ") +
                           (error ? error->message : "unknown error"));
  }
  gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader.get()));
  return {};
}

}  // namespace
}  // namespace gtk

std::expected<std::unique_ptr<App>, std::string> build_app(Builder builder, AppConfig config) {
  if (config.windows.empty()) {
    return std::unexpected(std::string("the configuration names no window"));
  }
  // The sandbox's trial run goes on while GTK starts: it no longer delays the first window.
  auto sandbox_trial = gtk::SandboxTrial::start(gtk::kBwrapPath, gtk::kDbusProxyPath);
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open a display for the window"));
  }
  // WM_CLASS = the desktop entry's StartupWMClass (on macOS the bundle identifier does this).
  gdk_set_program_class(config.identifier.c_str());
  if (auto ok = gtk::set_default_window_icon(config.window_icon_png); !ok) {
    return std::unexpected(ok.error());
  }
  auto data_dir =
      gtk::data_dir_for(config.identifier, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  std::expected<std::filesystem::path, std::string> resource_dir = gtk::current_executable();
  if (resource_dir) resource_dir = gtk::resource_dir_for(*resource_dir);
  auto core =
      std::make_shared<gtk::GtkCore>(std::move(builder), std::move(config), std::move(data_dir),
                                     std::move(resource_dir), std::move(sandbox_trial));
  return std::make_unique<gtk::GtkApp>(std::move(core));
}

}  // namespace zefra::platform
