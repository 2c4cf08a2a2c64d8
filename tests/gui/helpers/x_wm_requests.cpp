#include "x_wm_requests.h"

#include <X11/Xlib.h>

#include <thread>

#include "x_display.h"

namespace zefra::gui_test {

bool watch_wm_state_requests() {
  CheckedDisplayUse c;
  Display* d = c.get();
  if (!d) return false;
  // A client's request to the window manager is sent to the root window with the substructure
  // masks: a client that selected either hears it (redirect would make this process the
  // window manager, which it is not).
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  return c.error_after_sync() == 0;
}

std::optional<WmStateRequest> next_wm_state_request(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    {
      CheckedDisplayUse c;
      Display* d = c.get();
      if (!d) return std::nullopt;
      const Atom net_wm_state = XInternAtom(d, "_NET_WM_STATE", False);
      XSync(d, False);
      while (XPending(d) > 0) {
        XEvent e{};
        XNextEvent(d, &e);  // the other substructure events are of no interest
        if (e.type != ClientMessage || e.xclient.message_type != net_wm_state) continue;
        WmStateRequest r;
        r.window = e.xclient.window;
        r.add = e.xclient.data.l[0] != 0;
        for (int i = 1; i <= 2; ++i) {
          const Atom a = static_cast<Atom>(e.xclient.data.l[i]);
          if (a == 0) continue;
          if (char* name = XGetAtomName(d, a)) {
            r.states.emplace_back(name);
            XFree(name);
          }
        }
        return r;
      }
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace zefra::gui_test
