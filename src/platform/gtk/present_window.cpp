#include "platform/gtk/present_window.h"

namespace zefra::platform::gtk {

void present_toplevel(GtkWindow* window) {
  // With a window manager this is a request it may grant (_NET_ACTIVE_WINDOW on X11); without
  // one GDK raises the window and sets the input focus itself. The cocoa shell would call
  // [NSApp activateIgnoringOtherApps:] and makeKeyAndOrderFront: instead.
  gtk_window_deiconify(window);
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
}

}  // namespace zefra::platform::gtk
