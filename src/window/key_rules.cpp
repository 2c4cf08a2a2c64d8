#include "window/key_rules.h"

#include <array>

namespace zefra::window {
namespace {

constexpr std::array<double, 14> kZoomLadder{0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                             1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};

// The keys taken with the system's command modifier (Ctrl, resp. Cmd).
std::optional<KeyAction> command_key_action(Key key) {
  switch (key) {
    case Key::Q:
      return KeyAction::Quit;
    case Key::R:
      return KeyAction::Reload;
    case Key::Equal:
    case Key::Plus:
      return KeyAction::ZoomIn;
    case Key::Minus:
    case Key::Underscore:
      return KeyAction::ZoomOut;
    case Key::Digit0:
      return KeyAction::ZoomReset;
    default:
      return std::nullopt;
  }
}

std::optional<KeyAction> linux_key_action(KeyPress press) {
  const Modifiers& m = press.mods;
  if (m.alt || m.super || m.meta || m.cmd) return std::nullopt;
  if (m.ctrl && m.shift && press.key == Key::I) return KeyAction::ShowInspector;
  if (!m.ctrl) {
    if (press.key == Key::F5) return KeyAction::Reload;
    if (press.key == Key::F11) return KeyAction::ToggleFullscreen;
    return std::nullopt;
  }
  return command_key_action(press.key);
}

std::optional<KeyAction> macos_key_action(KeyPress press) {
  const Modifiers& m = press.mods;
  if (m.alt && m.cmd && !m.ctrl && !m.super && !m.meta && press.key == Key::I) {
    return KeyAction::ShowInspector;
  }
  if (m.alt || m.super || m.meta || !m.cmd) return std::nullopt;
  if (m.ctrl) {
    if (press.key == Key::F) return KeyAction::ToggleFullscreen;
    return std::nullopt;
  }
  return command_key_action(press.key);
}

}  // namespace

std::optional<KeyAction> key_action(KeyPress press, HostOs host) {
  switch (host) {
    case HostOs::MacOS:
      return macos_key_action(press);
    case HostOs::Linux:
      break;
  }
  return linux_key_action(press);
}

double next_zoom(double current, int direction) {
  if (direction > 0) {
    for (double z : kZoomLadder) {
      if (z > current + 1e-3) return z;
    }
    return kZoomLadder.back();
  }
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it) {
    if (*it < current - 1e-3) return *it;
  }
  return kZoomLadder.front();
}

}  // namespace zefra::window
