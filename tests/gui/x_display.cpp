#include "x_display.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace zefra::gui_test {
namespace {

std::mutex g_mutex;
Display* g_display = nullptr;  // guarded by g_mutex; closed with the process

}  // namespace

DisplayUse::DisplayUse() : lock_(g_mutex) {
  for (int attempt = 0; g_display == nullptr && attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_display = XOpenDisplay(nullptr);
  }
  display_ = g_display;
}

bool open_display() {
  return static_cast<bool>(DisplayUse());
}

}  // namespace zefra::gui_test
