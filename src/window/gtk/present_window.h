#pragma once
// Bringing a toplevel window to the front when a second launch asks for it.

#include <gtk/gtk.h>

namespace zefra::window::gtk {

/// UI thread. Shows `window` (de-iconified if needed), raises it and gives it the focus.
void present_toplevel(GtkWindow* window);

}  // namespace zefra::window::gtk
