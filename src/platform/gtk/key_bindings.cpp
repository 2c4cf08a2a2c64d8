/*
 * Turns key presses on the window into actions. The signal handler passes each press to
 * key_action, which only maps keys, then carries out the result through the callbacks, the view or
 * the window in KeyTargets. No zoom or full screen state is kept here: both are read back from
 * WebKit and GDK at each press.
 */
#include "platform/gtk/key_bindings.h"

#include <array>

namespace zefra::platform::gtk {
namespace {

// Must stay in ascending order, since next_zoom takes the first match from either end.
constexpr std::array<double, 14> kZoomLadder{0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                             1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* t = static_cast<KeyTargets*>(data);
  const auto action = key_action(event->keyval, static_cast<GdkModifierType>(event->state));
  // FALSE lets GTK carry on with the event, so the page can receive the key.
  if (!action) return FALSE;
  switch (*action) {
    case KeyAction::Quit:
      // Calling an empty std::function would throw; with no callback set the key is still
      // consumed.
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
      // The GDK window is null until the widget is realized, which counts as not full screen.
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

}  // namespace

std::optional<KeyAction> key_action(guint keyval, GdkModifierType state) {
  // Ctrl+Shift+= arrives as GDK_KEY_plus with Control and Shift set; the mask drops Shift, leaving
  // Control alone.
  const guint mods = state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK);
  if (mods == 0) {
    if (keyval == GDK_KEY_F5) return KeyAction::Reload;
    if (keyval == GDK_KEY_F11) return KeyAction::ToggleFullscreen;
    return std::nullopt;
  }
  // An exact match, so Ctrl+Alt+Q does not quit.
  if (mods != GDK_CONTROL_MASK) return std::nullopt;
  switch (keyval) {
    case GDK_KEY_q:
    case GDK_KEY_Q:
      return KeyAction::Quit;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return KeyAction::Reload;
    case GDK_KEY_equal:
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
      return KeyAction::ZoomIn;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return KeyAction::ZoomOut;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    // The keypad 0 key gives this value when Num Lock is off.
    case GDK_KEY_KP_Insert:
      return KeyAction::ZoomReset;
    default:
      return std::nullopt;
  }
}

double next_zoom(double current, int direction) {
  if (direction > 0) {
    for (double z : kZoomLadder) {
      // The margin keeps a level that reads back slightly below its step, say 1.0999 for 1.1, from
      // matching that step again; it moves on to 1.2. A level between steps, such as 1.05, goes to
      // 1.1, or to 1.0 on the way out.
      if (z > current + 1e-3) return z;
    }
    return kZoomLadder.back();
  }
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it) {
    if (*it < current - 1e-3) return *it;
  }
  return kZoomLadder.front();
}

void attach_key_bindings(KeyTargets* targets) {
  g_signal_connect(targets->window, "key-press-event", G_CALLBACK(&on_key_press), targets);
}

}  // namespace zefra::platform::gtk
