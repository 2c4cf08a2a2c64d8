#include "boot/navigate.h"

#include <nlohmann/json.hpp>
#include <string>

#include "common/settings.h"

namespace zefra {

void navigate_main_window(const platform::AppHandle& app, std::string_view url) {
  auto window = app.get_window(settings::kMainWindowLabel);
  if (!window) return;
  // The new port is a new origin: the window would refuse to go there (the navigation policy
  // allows only the current run's studio origin), so it is allowed first. The shell takes an
  // allowed origin in before any script asked for afterwards, so it is in place before the
  // page is sent.
  app.allow_studio_origin(url);
  const std::string target = nlohmann::json(std::string(url))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  (void)window->eval("window.location.replace(" + target + ");");
}

}  // namespace zefra
