#include "x_display_hold.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <thread>
#include <utility>

namespace zefra::gui_test {

std::expected<DisplayHold, std::string> DisplayHold::open(std::chrono::milliseconds limit) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::unexpected(std::string("DISPLAY is not set"));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (Display* d = XOpenDisplay(nullptr)) return DisplayHold(d);
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected("the X display " + std::string(name) +
                             " accepted no connection within " + std::to_string(limit.count()) +
                             " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

DisplayHold::DisplayHold(DisplayHold&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)) {}

DisplayHold& DisplayHold::operator=(DisplayHold&& other) noexcept {
  if (this != &other) {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    display_ = std::exchange(other.display_, nullptr);
  }
  return *this;
}

DisplayHold::~DisplayHold() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace zefra::gui_test
