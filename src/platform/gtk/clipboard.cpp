#include "platform/gtk/clipboard.h"

#include <gtk/gtk.h>

namespace zefra::platform::gtk {

void set_clipboard_text(std::string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Lets a clipboard manager, where one runs, keep the text after the window has gone.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

}  // namespace zefra::platform::gtk
