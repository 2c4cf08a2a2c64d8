#include "window/gtk/present_window.h"

#include <gdk/gdkx.h>

namespace zefra::window::gtk {

void present_toplevel(GtkWindow* window) {
  // With a window manager this is a request it may grant (_NET_ACTIVE_WINDOW on X11); without
  // one GDK raises the window and sets the input focus itself. The X server ignores a focus
  // change older than the last one, and GDK_CURRENT_TIME would mean the time of the last
  // input this process saw, so on X11 the server's current time is asked for. The cocoa shell
  // would call [NSApp activateIgnoringOtherApps:] and makeKeyAndOrderFront: instead.
  gtk_window_deiconify(window);
  guint32 when = GDK_CURRENT_TIME;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) when = gdk_x11_get_server_time(native);
  gtk_window_present_with_time(window, when);
}

}  // namespace zefra::window::gtk
