#include "window/gtk/key_bindings.h"

namespace zefra::window::gtk {
namespace {

window::Key key_of(guint keyval) {
  using window::Key;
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
    case GDK_KEY_i:
    case GDK_KEY_I:
      return Key::I;
    default:
      return Key::Other;
  }
}

}  // namespace

window::KeyPress key_press_of(guint keyval, GdkModifierType state) {
  window::KeyPress press;
  press.key = key_of(keyval);
  press.mods.ctrl = (state & GDK_CONTROL_MASK) != 0;
  press.mods.shift = (state & GDK_SHIFT_MASK) != 0;
  press.mods.alt = (state & GDK_MOD1_MASK) != 0;
  press.mods.super = (state & GDK_SUPER_MASK) != 0;
  press.mods.meta = (state & GDK_META_MASK) != 0;
  return press;
}

}  // namespace zefra::window::gtk
