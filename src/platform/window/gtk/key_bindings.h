#pragma once
// The window's key handler: translates GTK's key events for the key rules (web/key_rules.h)
// and carries out their actions on the window and its web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "platform/window/key_rules.h"

namespace zefra::platform::gtk {

using web::KeyAction;
using web::next_zoom;

/// A GDK key value and modifier state as the key rules see them.
web::KeyPress key_press_of(guint keyval, GdkModifierType state);

/// The action of a key press, from its key value and modifier state; nullopt for keys left to
/// the page. Lock keys (Caps, Num) and Shift (Ctrl+Shift+= is Ctrl++) do not matter.
std::optional<KeyAction> key_action(guint keyval, GdkModifierType state);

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
