#include "x_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <memory>

namespace zefra::gui_test {

std::optional<std::string> read_clipboard_text(std::chrono::milliseconds timeout) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return std::nullopt;
  Display* d = display.get();
  const Window requester = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom target = XInternAtom(d, "ZEFRA_TEST_PASTE", False);
  XConvertSelection(d, clipboard, utf8, target, requester, CurrentTime);
  XFlush(d);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<std::string> out;
  for (;;) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type != SelectionNotify || ev.xselection.requestor != requester) continue;
      if (ev.xselection.property == None) return std::nullopt;  // refused or no owner
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, requester, target, 0, 1 << 24, True, AnyPropertyType, &type,
                             &format, &items, &after, &data) == Success &&
          type == utf8 && format == 8 && after == 0) {
        out = std::string(reinterpret_cast<const char*>(data), items);
      }
      if (data) XFree(data);
      XDestroyWindow(d, requester);
      return out;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace zefra::gui_test
