#include "window/cocoa/key_bindings.h"

#include <cstddef>

#include "window/cocoa/apple_api.h"

namespace zefra::window::cocoa {
namespace {

/// The first code point of UTF-8 `text` (0 for none).
char32_t first_code_point(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) return b;
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  if (text.size() < static_cast<std::size_t>(extra) + 1) return 0;
  char32_t c = b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

}  // namespace

window::KeyPress key_press_of(std::string_view characters, NSUInteger flags) {
  window::KeyPress press;
  press.mods.cmd = (flags & apple::kNSEventModifierFlagCommand) != 0;
  press.mods.ctrl = (flags & apple::kNSEventModifierFlagControl) != 0;
  press.mods.alt = (flags & apple::kNSEventModifierFlagOption) != 0;
  press.mods.shift = (flags & apple::kNSEventModifierFlagShift) != 0;
  switch (const char32_t c = first_code_point(characters)) {
    case 'q': case 'Q': press.key = window::Key::Q; break;
    case 'r': case 'R': press.key = window::Key::R; break;
    case 'f': case 'F': press.key = window::Key::F; break;
    case '=': press.key = window::Key::Equal; break;
    case '+': press.key = window::Key::Plus; break;
    case '-': press.key = window::Key::Minus; break;
    case '_': press.key = window::Key::Underscore; break;
    case '0': press.key = window::Key::Digit0; break;
    default:
      if (c == apple::kNSF5FunctionKey) press.key = window::Key::F5;
      if (c == apple::kNSF11FunctionKey) press.key = window::Key::F11;
      break;
  }
  return press;
}

}  // namespace zefra::window::cocoa
