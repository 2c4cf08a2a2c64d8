#include "window/cocoa/present_window.h"

#include "window/cocoa/apple_api.h"

namespace zefra::window::cocoa {

void activate_app(id application) {
  if (send(application, apple::respondsToSelector, apple::activate.sel())) {
    send(application, apple::activate);
  }
  // Before macOS 14 the only call; from 14 on, deprecated but still there, and what brings an
  // app started from a terminal forward when the terminal never yields its activation (the
  // cooperative request above then stays unanswered).
  send(application, apple::activateIgnoringOtherApps, BOOL{true});
}

void present_window(id window) {
  if (send(window, apple::isMiniaturized)) send(window, apple::deminiaturize, nil);
  send(window, apple::makeKeyAndOrderFront, nil);
  activate_app(send(apple::NSApplication, apple::sharedApplication));
}

}  // namespace zefra::window::cocoa
