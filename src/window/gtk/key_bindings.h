#pragma once
// GTK's key events as the key rules (window/key_rules.h) see them. The window core
// decides what a key does; the backend only translates.

#include <gtk/gtk.h>

#include <optional>

#include "window/key_rules.h"

namespace zefra::window::gtk {

using window::KeyAction;
using window::next_zoom;

/// A GDK key value and modifier state as the key rules see them.
window::KeyPress key_press_of(guint keyval, GdkModifierType state);

/// The action of a key press, from its key value and modifier state; nullopt for keys left to
/// the page. Lock keys (Caps, Num) and Shift (Ctrl+Shift+= is Ctrl++) do not matter.
std::optional<KeyAction> key_action(guint keyval, GdkModifierType state);

}  // namespace zefra::window::gtk
