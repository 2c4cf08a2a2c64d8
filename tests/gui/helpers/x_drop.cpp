#include "x_drop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

#include "x_display.h"

namespace zefra::gui_test {
namespace {

struct Atoms {
  Atom aware, enter, position, status, drop, finished, leave, selection, copy, uri_list, targets;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)),
        targets(XInternAtom(d, "TARGETS", False)) {}
};

void send_message(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3,
                  long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

void answer_selection(Display* d, const Atoms& a, const XSelectionRequestEvent& r,
                      const std::string& uri_list) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = d;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  reply.xselection.property = r.property != 0 ? r.property : r.target;
  if (r.target == a.uri_list) {
    XChangeProperty(d, r.requestor, reply.xselection.property, a.uri_list, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uri_list.data()),
                    static_cast<int>(uri_list.size()));
  } else if (r.target == a.targets) {
    const Atom offered[] = {a.targets, a.uri_list};
    XChangeProperty(d, r.requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 2);
  } else {
    reply.xselection.property = 0;  // refused
  }
  XSendEvent(d, r.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

}  // namespace

DropOutcome drop_uris(unsigned long window, int x, int y, const std::string& uri_list,
                      std::chrono::milliseconds timeout) {
  DropOutcome out;
  const auto until = std::chrono::steady_clock::now() + timeout;
  Window source = 0;
  {
    CheckedDisplayUse c;
    Display* d = c.get();
    if (!d) return {false, false, "no display"};
    const Atoms a(d);
    source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, a.selection, source, CurrentTime);
    Window child = 0;
    int root_x = 0, root_y = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    if (c.error_after_sync() != 0) return {false, false, "the window is gone"};
    // Version 5, one type (no XdndTypeList needed).
    send_message(d, window, a.enter, static_cast<long>(source), 5L << 24,
                 static_cast<long>(a.uri_list), 0, 0);
    out.error = "the window never accepted the drag";
    bool dropped = false;
    // Accepting answers to positions after the first (a user's hand moves on over the
    // target): a web view's first answer is its own, before the page's drag events have
    // said what the page does with the drop.
    int accepted_positions = 0;
    constexpr int kPositionsBeforeDrop = 5;
    auto next_position = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
      if (!dropped && std::chrono::steady_clock::now() >= next_position) {
        if (accepted_positions >= kPositionsBeforeDrop) {
          send_message(d, window, a.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
          dropped = true;
          out.error = "the window took the drop but never finished it";
        } else {
          send_message(d, window, a.position, static_cast<long>(source), 0,
                       (static_cast<long>(root_x) << 16) | root_y, CurrentTime,
                       static_cast<long>(a.copy));
          next_position = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        }
      }
      while (XPending(d) > 0) {
        XEvent e{};
        XNextEvent(d, &e);
        if (e.type == SelectionRequest && e.xselectionrequest.owner == source) {
          answer_selection(d, a, e.xselectionrequest, uri_list);
        } else if (e.type == ClientMessage && e.xclient.window == source) {
          if (e.xclient.message_type == a.status && !dropped) {
            if (e.xclient.data.l[1] & 1) {
              out.accepted = true;
              ++accepted_positions;
            }
          } else if (e.xclient.message_type == a.finished) {
            out.finished = true;
            out.error.clear();
          }
        }
      }
      if (out.finished) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!dropped) send_message(d, window, a.leave, static_cast<long>(source), 0, 0, 0, 0);
    XDestroyWindow(d, source);
    XSync(d, False);
  }
  return out;
}

}  // namespace zefra::gui_test
