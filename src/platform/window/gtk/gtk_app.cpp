// The GTK 3 + WebKitGTK 4.1 window shell: builds the application and runs its loop. The core's
// other concerns live beside this file (see gtk_core.h).

#include <glib-unix.h>

#include <cstdlib>
#include <utility>

#include "platform/os/app_folders.h"
#include "platform/window/gtk/downloads.h"
#include "platform/window/gtk/gtk_core.h"
#include "platform/window/gtk/web_proxy.h"

namespace zefra::platform {
namespace gtk {

std::expected<void, std::string> GtkCore::quit_on_signals(std::span<const int> signals) {
  for (int sig : signals) {
    guint id = g_unix_signal_add(sig, &GtkCore::on_quit_signal, this);
    if (id == 0) return std::unexpected("signal " + std::to_string(sig) + " cannot be watched");
    signal_sources_.emplace_back(id);
  }
  return {};
}

void GtkCore::run(RunHandler handler) {
  handler_ = std::move(handler);
  loop_ = g_main_loop_new(nullptr, FALSE);
  enable_web_sandbox(sandbox_trial_);
  apply_web_proxy(config_.web_proxy);
  handle_downloads(webkit_web_context_get_default());
  register_app_scheme();
  for (const auto& wc : config_.windows) create_window(wc);
  if (builder_.setup) builder_.setup(handle());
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

void GtkCore::emit(RunEvent event) {
  if (handler_) handler_(handle(), event);
}

/// Closing the last window, or a quit signal: exiting, then the loop ends. Runs once.
void GtkCore::request_exit() {
  if (exit_started_) return;
  exit_started_ = true;
  save_places();  // while the windows still report where they are
  emit(RunEvent::Exiting);
  if (loop_) g_main_loop_quit(loop_);
}

gboolean GtkCore::on_quit_signal(gpointer data) {
  static_cast<GtkCore*>(data)->request_exit();
  return G_SOURCE_CONTINUE;
}

namespace {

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
      data_dir_for(config.identifier, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  std::expected<std::filesystem::path, std::string> resource_dir = current_executable();
  if (resource_dir) resource_dir = resource_dir_for(*resource_dir);
  auto core =
      std::make_shared<gtk::GtkCore>(std::move(builder), std::move(config), std::move(data_dir),
                                     std::move(resource_dir), std::move(sandbox_trial));
  return std::make_unique<gtk::GtkApp>(std::move(core));
}

}  // namespace zefra::platform
