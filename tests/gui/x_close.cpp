#include "x_close.h"

#include <X11/Xlib.h>

#include "x_display.h"

namespace zefra::gui_test {
namespace {

// Xlib's default handler of protocol errors exits the process; a window that is already
// gone must be a failed request instead.
int g_x_error = 0;
int record_x_error(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

}  // namespace

bool send_close_request(unsigned long window) {
  DisplayUse use;
  Display* d = use.get();
  if (!d) return false;
  auto* previous = XSetErrorHandler(record_x_error);
  g_x_error = 0;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
  XSync(d, False);
  XSetErrorHandler(previous);
  return sent && g_x_error == 0;
}

}  // namespace zefra::gui_test
