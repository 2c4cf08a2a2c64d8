#pragma once
// GTK's key events as the key rules (window/key_rules.h) see them. The window core
// decides what a key does; the backend only translates.

#include <gtk/gtk.h>

#include "window/key_rules.h"

namespace zefra::window::gtk {

/// A GDK key value and modifier state as the key rules see them.
window::KeyPress key_press_of(guint keyval, GdkModifierType state);

}  // namespace zefra::window::gtk
