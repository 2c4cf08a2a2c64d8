#pragma once
// The end of the window shell's attempts to show a window's page: its web process kept ending
// with no page loaded in between. A native message says so and offers the one way on, Quit.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace zefra::platform::gtk {

/// The message's title and first line.
inline constexpr const char* kGiveUpTitle = "Vantle Studio cannot show its window";
inline constexpr const char* kGiveUpText =
    "The window's web process keeps stopping, so the page cannot be shown.";

/// UI thread. Shows, without waiting for an answer, a modal message over `parent`: the text
/// above, `detail` (what is known of the run; may be empty) under it, and one button, Quit.
/// Any answer (Quit, or the message closed) calls `quit` once. The message goes with `parent`.
/// Returns the message's window, which GTK owns.
GtkWidget* show_give_up_dialog(GtkWindow* parent, const std::string& detail,
                               std::function<void()> quit);

}  // namespace zefra::platform::gtk
