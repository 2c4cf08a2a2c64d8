#pragma once
// The keys a desktop user expects of the window: Ctrl+Q quits, Ctrl+R and F5 reload the studio
// page, Ctrl+= / Ctrl+- / Ctrl+0 zoom, F11 toggles full screen. They are taken before the page
// sees them; every other key (the clipboard's Ctrl+C/X/V among them) goes to the page.
// macOS would put the same actions in the application menu (Cmd+Q, Cmd+R, Cmd+=, Cmd+-,
// Cmd+0, Ctrl+Cmd+F) instead of a key handler.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

namespace zefra::platform::gtk {

enum class KeyAction { Quit, Reload, ZoomIn, ZoomOut, ZoomReset, ToggleFullscreen };

/// The action of a key press, from its key value and modifier state; nullopt for keys left to
/// the page. Lock keys (Caps, Num) and Shift (Ctrl+Shift+= is Ctrl++) do not matter.
std::optional<KeyAction> key_action(guint keyval, GdkModifierType state);

/// The zoom level one step in `direction` (+1 in, -1 out) from `current`, on a fixed ladder
/// from 30 % to 300 %; at either end it stays.
double next_zoom(double current, int direction);

/// What the keys act on. UI thread only; must outlive the window's signal handlers.
struct KeyTargets {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void()> quit;    // the normal way out (closing the last window)
  std::function<void()> reload;  // reloads a studio page (never the launcher)
};

/// Connects the window's key handler. `targets` is the handler's data.
void attach_key_bindings(KeyTargets* targets);

}  // namespace zefra::platform::gtk
