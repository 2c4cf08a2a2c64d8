#include "x_geometry.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "x_display.h"

namespace zefra::gui_test {
namespace {

// Xlib's default handler of protocol errors exits the process; a window that has gone must
// be a failed request instead.
int g_x_error = 0;
int record_x_error(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

// The shared connection for one request, its protocol errors recorded rather than fatal.
struct Conn {
  DisplayUse use;
  Display* d = use.get();
  XErrorHandler previous = XSetErrorHandler(&record_x_error);
  Conn() { g_x_error = 0; }
  ~Conn() { XSetErrorHandler(previous); }
  /// Waits for the server to have handled everything sent: true when none of it failed.
  bool synced() {
    XSync(d, False);
    return g_x_error == 0;
  }
};

}  // namespace

std::optional<XRect> screen_rect() {
  Conn c;
  if (!c.d) return std::nullopt;
  return XRect{0, 0, DisplayWidth(c.d, DefaultScreen(c.d)), DisplayHeight(c.d, DefaultScreen(c.d))};
}

std::optional<XRect> window_rect(unsigned long window) {
  Conn c;
  if (!c.d) return std::nullopt;
  XWindowAttributes a{};
  int x = 0, y = 0;
  Window child = 0;
  if (!XGetWindowAttributes(c.d, window, &a) ||
      !XTranslateCoordinates(c.d, window, DefaultRootWindow(c.d), 0, 0, &x, &y, &child) ||
      !c.synced()) {
    return std::nullopt;
  }
  return XRect{x, y, a.width, a.height};
}

bool move_resize(unsigned long window, const XRect& to) {
  Conn c;
  if (!c.d) return false;
  XMoveResizeWindow(c.d, window, to.x, to.y, static_cast<unsigned>(to.width),
                    static_cast<unsigned>(to.height));
  return c.synced();
}

std::vector<std::string> wm_state(unsigned long window) {
  Conn c;
  std::vector<std::string> names;
  if (!c.d) return names;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom state = XInternAtom(c.d, "_NET_WM_STATE", False);
  if (XGetWindowProperty(c.d, window, state, 0, 64, False, XA_ATOM, &type, &format, &items,
                         &after, &data) != Success ||
      data == nullptr) {
    return names;
  }
  if (format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      if (char* name = XGetAtomName(c.d, atoms[i])) {
        names.emplace_back(name);
        XFree(name);
      }
    }
  }
  XFree(data);
  return names;
}

bool set_wm_state(unsigned long window, const std::vector<std::string>& names) {
  Conn c;
  if (!c.d) return false;
  std::vector<Atom> atoms;
  for (const auto& n : names) atoms.push_back(XInternAtom(c.d, n.c_str(), False));
  XChangeProperty(c.d, window, XInternAtom(c.d, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
  return c.synced();
}

}  // namespace zefra::gui_test
