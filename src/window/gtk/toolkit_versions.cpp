#include "window/gtk/toolkit_versions.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zefra::window::gtk {

std::string gtk_runtime_version() {
  return std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) +
         "." + std::to_string(gtk_get_micro_version());
}

std::string webkit_runtime_version() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace zefra::window::gtk
