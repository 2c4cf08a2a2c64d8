#pragma once
// The message the window shows once it has given up reloading its page (its web process kept
// ending with no page loaded in between): the one way on it offers is Quit. The window core
// decides when, and with which words (window/page_loss.h).

#include <gtk/gtk.h>

#include <functional>
#include <string>


namespace zefra::window::gtk {

/// UI thread. Shows, without waiting for an answer, a modal message over `parent` (may be
/// null): `title`, `text`, `detail` (what is known of the run; may be empty) under it, and one
/// button, Quit. Any answer (Quit, or the message closed) calls `quit` once. The message goes
/// with `parent`. Returns the message's window, which GTK owns.
GtkWidget* show_give_up_dialog(GtkWindow* parent, const std::string& title,
                               const std::string& text, const std::string& detail,
                               std::function<void()> quit);

}  // namespace zefra::window::gtk
