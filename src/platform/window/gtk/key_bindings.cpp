/*
 * Turns GDK key events into the toolkit-neutral key presses of `web`, and carries out the actions
 * bound to them. A press passes through key_press_of to web::key_action, and the handler that
 * attach_key_bindings connects applies the result to the window, the view or a callback in
 * KeyTargets. key_press_of also serves callers that only want the translation and decide on the
 * action themselves.
 */
#include "platform/window/gtk/key_bindings.h"

namespace zefra::platform::gtk {
namespace {

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* t = static_cast<KeyTargets*>(data);
  const auto action = key_action(event->keyval, static_cast<GdkModifierType>(event->state));
  // An unbound key goes on to the page. A bound one is consumed below, even when its callback is
  // empty.
  if (!action) return FALSE;
  switch (*action) {
    case KeyAction::Quit:
      if (t->quit) t->quit();
      break;
    case KeyAction::Reload:
      if (t->reload) t->reload();
      break;
    case KeyAction::ZoomIn:
    case KeyAction::ZoomOut:
      webkit_web_view_set_zoom_level(t->view, next_zoom(webkit_web_view_get_zoom_level(t->view),
                                                        *action == KeyAction::ZoomIn ? 1 : -1));
      break;
    case KeyAction::ZoomReset:
      webkit_web_view_set_zoom_level(t->view, 1.0);
      break;
    case KeyAction::ToggleFullscreen: {
      GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(t->window));
      const bool full = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
      if (full) {
        gtk_window_unfullscreen(t->window);
      } else {
        gtk_window_fullscreen(t->window);
      }
      break;
    }
  }
  return TRUE;
}

// The key value already reflects Shift and Caps Lock, so both cases of a letter map to one key.
// With Caps Lock on, Ctrl and q arrive as GDK_KEY_Q without the Shift bit and still give Key::Q
// with only ctrl set.
web::Key key_of(guint keyval) {
  using web::Key;
  switch (keyval) {
    case GDK_KEY_q:
    case GDK_KEY_Q:
      return Key::Q;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return Key::R;
    case GDK_KEY_equal:
      return Key::Equal;
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
      return Key::Plus;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return Key::Minus;
    case GDK_KEY_underscore:
      return Key::Underscore;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:  // the keypad's 0 with Num Lock off
      return Key::Digit0;
    case GDK_KEY_F5:
      return Key::F5;
    case GDK_KEY_F11:
      return Key::F11;
    default:
      return Key::Other;
  }
}

}  // namespace

web::KeyPress key_press_of(guint keyval, GdkModifierType state) {
  web::KeyPress press;
  press.key = key_of(keyval);
  // Only these five modifiers are copied; lock states and mouse buttons in `state` are dropped, so
  // Num Lock does not affect a binding.
  press.mods.ctrl = (state & GDK_CONTROL_MASK) != 0;
  press.mods.shift = (state & GDK_SHIFT_MASK) != 0;
  press.mods.alt = (state & GDK_MOD1_MASK) != 0;
  press.mods.super = (state & GDK_SUPER_MASK) != 0;
  press.mods.meta = (state & GDK_META_MASK) != 0;
  return press;
}

std::optional<KeyAction> key_action(guint keyval, GdkModifierType state) {
  return web::key_action(key_press_of(keyval, state));
}

void attach_key_bindings(KeyTargets* targets) {
  // The signal keeps the bare pointer, so `targets` must stay at its address for as long as the
  // handler is connected.
  g_signal_connect(targets->window, "key-press-event", G_CALLBACK(&on_key_press), targets);
}

}  // namespace zefra::platform::gtk
