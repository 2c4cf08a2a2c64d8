// The macOS half of the Cocoa backend: its construction over the main dispatch queue.

#include <cstdlib>
#include <memory>

#include "window/cocoa/apple_api.h"
#include "window/cocoa/cocoa_backend.h"
#include "window/cocoa/ui_queue.h"

namespace zefra::window {
namespace cocoa {
namespace {

UserFolders user_folders() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return {};
  return {std::filesystem::path(home) / "Downloads", home};
}

}  // namespace
}  // namespace cocoa

std::expected<std::shared_ptr<WindowBackend>, std::string> make_window_backend(
    const AppConfig& config) {
  using namespace cocoa;
  const AutoreleasePool pool;
  if (auto missing = missing_classes(apple::kAllClasses); !missing.empty()) {
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    return std::unexpected("AppKit or WebKit lacks " + names);
  }
  // The activation policy is set as the run starts (CocoaBackend::start), once this launch is
  // known to be the instance.
  id application = send(apple::NSApplication, apple::sharedApplication);
  return std::make_shared<CocoaBackend>(make_main_queue(), application, config.product_name,
                                        user_folders(), config.web_proxy);
}

}  // namespace zefra::window
