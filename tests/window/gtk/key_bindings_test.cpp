// GTK's key events as the key rules see them, through the translation the GTK window makes of
// every key press; no display needed. The key rules themselves are tested in tests/window.

#include <gtest/gtest.h>

#include <optional>

#include "window/gtk/key_bindings.h"

namespace zefra::window::gtk {
namespace {

TEST(KeyBindings, DesktopKeysAndEverythingElseForThePage) {
  using A = KeyAction;
  const auto ctrl = GDK_CONTROL_MASK;
  const auto none = static_cast<GdkModifierType>(0);
  struct Case {
    guint key;
    guint mods;
    std::optional<A> action;
  } cases[] = {
      {GDK_KEY_q, ctrl, A::Quit},
      {GDK_KEY_q, ctrl | GDK_LOCK_MASK, A::Quit},
      {GDK_KEY_Q, ctrl | GDK_SHIFT_MASK, A::Quit},
      {GDK_KEY_r, ctrl, A::Reload},
      {GDK_KEY_F5, none, A::Reload},
      {GDK_KEY_F5, GDK_MOD2_MASK, A::Reload},  // Num Lock on
      {GDK_KEY_equal, ctrl, A::ZoomIn},
      {GDK_KEY_plus, ctrl | GDK_SHIFT_MASK, A::ZoomIn},
      {GDK_KEY_KP_Add, ctrl, A::ZoomIn},
      {GDK_KEY_minus, ctrl, A::ZoomOut},
      {GDK_KEY_KP_Subtract, ctrl, A::ZoomOut},
      {GDK_KEY_0, ctrl, A::ZoomReset},
      {GDK_KEY_F11, none, A::ToggleFullscreen},
      {GDK_KEY_I, ctrl | GDK_SHIFT_MASK, A::ShowInspector},
      {GDK_KEY_i, ctrl | GDK_SHIFT_MASK, A::ShowInspector},
      // Left to the page: typing, the clipboard, other combinations.
      {GDK_KEY_q, none, std::nullopt},
      {GDK_KEY_r, none, std::nullopt},
      {GDK_KEY_0, none, std::nullopt},
      {GDK_KEY_c, ctrl, std::nullopt},
      {GDK_KEY_v, ctrl, std::nullopt},
      {GDK_KEY_x, ctrl, std::nullopt},
      {GDK_KEY_q, ctrl | GDK_MOD1_MASK, std::nullopt},
      {GDK_KEY_F5, ctrl, std::nullopt},
      {GDK_KEY_F11, GDK_MOD1_MASK, std::nullopt},
      {GDK_KEY_i, ctrl, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window::key_action(key_press_of(c.key, static_cast<GdkModifierType>(c.mods))),
              c.action)
        << "key " << c.key << " mods " << c.mods;
  }
}

}  // namespace
}  // namespace zefra::window::gtk
