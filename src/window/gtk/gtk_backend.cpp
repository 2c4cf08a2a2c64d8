// The GTK backend's start, run loop, posting and desktop hand-offs, and the factory the shell
// reaches it through.

#include "window/gtk/gtk_backend.h"

#include <glib-unix.h>

#include <utility>

#include "window/gtk/downloads.h"
#include "window/gtk/open_folder.h"
#include "window/gtk/present_window.h"
#include "window/gtk/toolkit_versions.h"
#include "window/gtk/web_process_recovery.h"
#include "window/gtk/web_proxy.h"
#include "window/gtk/website_data.h"

namespace zefra::window {
namespace gtk {

GtkBackend::GtkBackend(SandboxTrial sandbox_trial, GObjectPtr<WebKitWebContext> context)
    : sandbox_trial_(std::move(sandbox_trial)),
      context_(std::move(context)),
      queue_(std::make_shared<UiQueue>()),
      loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkBackend::~GtkBackend() { g_main_loop_unref(loop_); }

bool GtkBackend::post(std::function<void()> task) { return queue_->post(std::move(task)); }

std::function<void()> GtkBackend::after(std::chrono::milliseconds delay,
                                        std::function<void()> fire) {
  const guint id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fire)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return [id] { g_source_remove(id); };
}

void GtkBackend::start(WindowEvents& events, std::string_view scheme) {
  events_ = &events;
  enable_web_sandbox(sandbox_trial_, context_.get());
  WebKitWebContext* context = context_.get();
  handle_downloads(context, this);
  webkit_web_context_register_uri_scheme(context, std::string(scheme).c_str(),
                                         &GtkBackend::on_app_scheme_request, this, nullptr);
}

void GtkBackend::set_cookie(const ShellCookie& cookie, std::function<void()> done) {
  add_shell_cookie(context_.get(), cookie, std::move(done));
}

void GtkBackend::clear_website_data(std::function<void()> done) {
  gtk::clear_website_data(context_.get(), std::move(done));
}

std::expected<void, std::string> GtkBackend::watch_signals(std::span<const int> signals,
                                                           std::function<void()> on_signal) {
  on_signal_ = std::move(on_signal);
  for (int sig : signals) {
    guint id = g_unix_signal_add(sig, &GtkBackend::on_signal, this);
    if (id == 0) return std::unexpected("signal " + std::to_string(sig) + " cannot be watched");
    signal_sources_.emplace_back(id);
  }
  return {};
}

gboolean GtkBackend::on_signal(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (self->on_signal_) self->on_signal_();
  return G_SOURCE_CONTINUE;
}

void GtkBackend::run_loop() {
  g_main_loop_run(loop_);
  queue_->close();
  signal_sources_.clear();
}

void GtkBackend::quit_loop() { g_main_loop_quit(loop_); }

std::expected<void, std::string> GtkBackend::open_outside(std::string_view label,
                                                          std::string_view uri) {
  NativeWindow* w = find(label);
  GError* raw = nullptr;
  if (!gtk_show_uri_on_window(w ? GTK_WINDOW(w->window.get()) : nullptr,
                              std::string(uri).c_str(), GDK_CURRENT_TIME, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(error ? std::string(error->message) : std::string("unknown error"));
  }
  return {};
}

std::expected<void, std::string> GtkBackend::open_folder(const std::filesystem::path& folder) {
  return gtk::open_folder(folder);
}

void GtkBackend::show_give_up(std::string_view label, std::string_view title,
                              std::string_view text, std::string_view detail,
                              std::function<void()> quit) {
  NativeWindow* w = find(label);
  show_give_up_dialog(w ? GTK_WINDOW(w->window.get()) : nullptr, std::string(title),
                      std::string(text), std::string(detail), std::move(quit));
}

namespace {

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

std::expected<std::shared_ptr<WindowBackend>, std::string> make_window_backend(
    const AppConfig& config) {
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
  // Before the first web view: its network process starts with these settings.
  auto context = gtk::make_web_context(config.website_data);
  gtk::apply_web_proxy(config.web_proxy, context.get());
  return std::make_shared<gtk::GtkBackend>(std::move(sandbox_trial), std::move(context));
}

ToolkitRuntime toolkit_runtime_versions() {
  return ToolkitRuntime{gtk::gtk_runtime_version(), gtk::webkit_runtime_version()};
}

}  // namespace zefra::window
