#include "x_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "support/wait.h"
#include "x_display.h"

namespace zefra::gui_test {
namespace {

// Windows come and go while a query walks them (the shell's own short-lived windows): an
// error about a window that has gone is no failure of the query.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

// The shared connection for one query, with errors about vanished windows ignored.
struct Conn {
  DisplayUse use;
  Display* d = use.get();
  XErrorHandler previous = XSetErrorHandler(&ignore_error);
  ~Conn() { XSetErrorHandler(previous); }
};

std::vector<Window> top_levels(Display* d) {
  Window root_ret = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &count) && children) {
    out.assign(children, children + count);  // bottom to top
    XFree(children);
  }
  return out;
}

std::optional<long> pid_of(Display* d, Window w) {
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == 0) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<long> pid;
  if (items == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
  XFree(data);
  return pid;
}

// The window's title as the toolkit sets it (_NET_WM_NAME, UTF-8).
std::string title_of(Display* d, Window w) {
  const Atom name_atom = XInternAtom(d, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", True);
  if (name_atom == 0 || utf8 == 0) return {};
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name_atom, 0, 1024, False, utf8, &type, &format, &items, &after,
                         &data) != Success ||
      data == nullptr) {
    return {};
  }
  std::string title;
  if (format == 8) title.assign(reinterpret_cast<const char*>(data), items);
  XFree(data);
  return title;
}

}  // namespace

std::optional<unsigned long> toplevel_of(pid_t pid, std::string_view title) {
  const auto all = toplevels_of(pid, title);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<unsigned long> toplevel_within(pid_t pid, std::chrono::milliseconds timeout,
                                             std::string_view title) {
  std::optional<unsigned long> window;
  testing::eventually([&] { return (window = toplevel_of(pid, title)).has_value(); }, timeout,
                      std::chrono::milliseconds(100));
  return window;
}

std::vector<unsigned long> toplevels_of(pid_t pid, std::string_view title) {
  Conn c;
  std::vector<unsigned long> found;
  if (!c.d) return found;
  for (Window w : top_levels(c.d)) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(c.d, w, &attrs) || attrs.map_state != IsViewable) continue;
    if (pid_of(c.d, w) != pid) continue;
    if (title.empty() || title_of(c.d, w) == title) found.push_back(w);
  }
  return found;
}

bool has_focus(unsigned long window) {
  Conn c;
  if (!c.d) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(c.d, &focus, &revert);
  const Window root = DefaultRootWindow(c.d);
  // Walk up from the focus window; PointerRoot (1) and None (0) are no window.
  while (focus != 0 && focus != PointerRoot && focus != root) {
    if (focus == window) return true;
    Window root_ret = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(c.d, focus, &root_ret, &parent, &children, &count)) return false;
    if (children) XFree(children);
    focus = parent;
  }
  return false;
}

bool stacked_above(unsigned long upper, unsigned long lower) {
  Conn c;
  if (!c.d) return false;
  int upper_at = -1, lower_at = -1, i = 0;
  for (Window w : top_levels(c.d)) {
    if (w == upper) upper_at = i;
    if (w == lower) lower_at = i;
    ++i;
  }
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

FocusThief::FocusThief() {
  XSetErrorHandler(&ignore_error);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  display_ = d;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, 0, 0);
  XMapRaised(d, w);
  XSync(d, False);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  window_ = w;
}

FocusThief::~FocusThief() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace zefra::gui_test
