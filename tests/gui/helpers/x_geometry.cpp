#include "x_geometry.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "x_display.h"

namespace zefra::gui_test {

std::optional<XRect> screen_rect() {
  CheckedDisplayUse c;
  Display* d = c.get();
  if (!d) return std::nullopt;
  return XRect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

std::optional<XRect> window_rect(unsigned long window) {
  CheckedDisplayUse c;
  Display* d = c.get();
  if (!d) return std::nullopt;
  XWindowAttributes a{};
  int x = 0, y = 0;
  Window child = 0;
  if (!XGetWindowAttributes(d, window, &a) ||
      !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) ||
      c.error_after_sync() != 0) {
    return std::nullopt;
  }
  return XRect{x, y, a.width, a.height};
}

bool move_resize(unsigned long window, const XRect& to) {
  CheckedDisplayUse c;
  Display* d = c.get();
  if (!d) return false;
  XMoveResizeWindow(d, window, to.x, to.y, static_cast<unsigned>(to.width),
                    static_cast<unsigned>(to.height));
  return c.error_after_sync() == 0;
}

std::vector<std::string> wm_state(unsigned long window) {
  CheckedDisplayUse c;
  Display* d = c.get();
  std::vector<std::string> names;
  if (!d) return names;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  if (XGetWindowProperty(d, window, state, 0, 64, False, XA_ATOM, &type, &format, &items,
                         &after, &data) != Success ||
      data == nullptr) {
    return names;
  }
  if (format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      if (char* name = XGetAtomName(d, atoms[i])) {
        names.emplace_back(name);
        XFree(name);
      }
    }
  }
  XFree(data);
  return names;
}

bool set_wm_state(unsigned long window, const std::vector<std::string>& names) {
  CheckedDisplayUse c;
  Display* d = c.get();
  if (!d) return false;
  std::vector<Atom> atoms;
  for (const auto& n : names) atoms.push_back(XInternAtom(d, n.c_str(), False));
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
  return c.error_after_sync() == 0;
}

}  // namespace zefra::gui_test
