#include "x_display.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace zefra::gui_test {
namespace {

std::mutex g_mutex;
Display* g_display = nullptr;  // guarded by g_mutex; closed with the process

// Guarded by g_mutex too: set and read only while a CheckedDisplayUse holds the connection.
int g_x_error = 0;
XErrorHandler g_previous_handler = nullptr;

int record_x_error(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

}  // namespace

DisplayUse::DisplayUse() : lock_(g_mutex) {
  for (int attempt = 0; g_display == nullptr && attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_display = XOpenDisplay(nullptr);
  }
  display_ = g_display;
}

CheckedDisplayUse::CheckedDisplayUse() {
  g_x_error = 0;
  g_previous_handler = XSetErrorHandler(&record_x_error);
}

CheckedDisplayUse::~CheckedDisplayUse() { XSetErrorHandler(g_previous_handler); }

int CheckedDisplayUse::error_after_sync() {
  if (get() != nullptr) XSync(get(), False);
  return g_x_error;
}

bool open_display() {
  return static_cast<bool>(DisplayUse());
}

}  // namespace zefra::gui_test
