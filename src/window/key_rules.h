#pragma once
// The keys a desktop user expects of the window. Linux: Ctrl+Q quits, Ctrl+R and F5 reload the
// studio page, Ctrl+= / Ctrl+- / Ctrl+0 zoom, F11 toggles full screen, Ctrl+Shift+I shows the
// Web Inspector (the window takes it only when run with --inspect). macOS: Cmd in place of
// Ctrl (Cmd+Q, Cmd+R, Cmd+=, Cmd+-, Cmd+0), Ctrl+Cmd+F for full screen and Alt+Cmd+I for the
// inspector; no function key.
// They are taken before the page sees them; every other key (the clipboard's Ctrl+C/X/V, resp.
// Cmd+C/X/V, among them) goes to the page.
// No window toolkit here: each shell translates its key events into a KeyPress (GTK's
// GdkEventKey in gtk/key_bindings); a macOS shell may show the same actions in its menu.

#include <optional>

#include "os/host_os.h"

namespace zefra::window {

/// The keys the rules tell apart; every other key is Other. Letters regardless of case; the
/// keypad's +, - and 0 count as the main keyboard's.
enum class Key { Other, Q, R, Equal, Plus, Minus, Underscore, Digit0, F5, F11, F, I };

/// Modifier keys held. Lock keys (Caps, Num) are not modifiers here.
struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool meta = false;
  bool cmd = false;  // macOS's Command key
};

struct KeyPress {
  Key key = Key::Other;
  Modifiers mods;
};

enum class KeyAction { Quit, Reload, ZoomIn, ZoomOut, ZoomReset, ToggleFullscreen, ShowInspector };

/// The action of a key press on `host`; nullopt for keys left to the page. Shift does not
/// matter (Ctrl+Shift+= is Ctrl++) but for the inspector's key.
std::optional<KeyAction> key_action(KeyPress press, HostOs host = os::kHostOs);

/// The zoom level one step in `direction` (+1 in, -1 out) from `current`, on a fixed ladder
/// from 30 % to 300 %; at either end it stays.
double next_zoom(double current, int direction);

}  // namespace zefra::window
