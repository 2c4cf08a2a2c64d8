#include "window/gtk/open_folder.h"

#include <gio/gio.h>

#include "window/gtk/glib_handles.h"

namespace zefra::window::gtk {

std::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
  GError* raw = nullptr;
  // A file URI, not the path as text: the handler gets exactly this folder whatever
  // characters its name holds, and nothing is parsed by a shell.
  GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, &raw));
  if (!uri) {
    GErrorPtr error(raw);
    return std::unexpected(std::string(error ? error->message : "not an absolute path"));
  }
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(std::string(error ? error->message : "no application for folders"));
  }
  return {};
}

}  // namespace zefra::window::gtk
