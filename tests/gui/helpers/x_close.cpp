#include "x_close.h"

#include <X11/Xlib.h>

#include "x_display.h"

namespace zefra::gui_test {

bool send_close_request(unsigned long window) {
  CheckedDisplayUse use;
  Display* d = use.get();
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
  return use.error_after_sync() == 0 && sent;
}

}  // namespace zefra::gui_test
