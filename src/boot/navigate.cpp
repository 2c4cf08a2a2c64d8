#include "boot/navigate.h"

#include "common/settings.h"

namespace zefra {

std::function<void(std::uint16_t, const std::string&)> share_secret_with(window::AppHandle app) {
  return [app = std::move(app)](std::uint16_t port, const std::string& secret) {
    app.set_studio_secret("http://" + std::string(settings::kLoopbackHost) + ":" +
                              std::to_string(port) + "/",
                          secret);
  };
}

void navigate_main_window(const window::AppHandle& app, std::string_view url) {
  if (!app.get_window(settings::kMainWindowLabel)) return;
  // The new port is a new origin: the window would refuse to go there (the navigation policy
  // allows only the current run's studio origin), so it is allowed first. The shell takes
  // both requests in, in order, before any script asked for afterwards.
  app.allow_studio_origin(url);
  app.show_studio(settings::kMainWindowLabel, url);
}

void return_to_launcher(const window::AppHandle& app, std::string_view url) {
  // Withdrawn even without a window: no later window may trust the dead backend's port.
  app.withdraw_studio_origin(url);
  if (!app.get_window(settings::kMainWindowLabel)) return;
  app.show_launcher(settings::kMainWindowLabel);
}

}  // namespace zefra
