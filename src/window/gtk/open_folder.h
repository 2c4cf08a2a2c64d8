#pragma once
// Shows a folder in the user's file manager.

#include <expected>
#include <filesystem>
#include <string>

namespace zefra::window::gtk {

/// Opens `folder` (an absolute path) with the desktop's default handler for folders, as
/// GIO finds it (mimeapps.list and the installed .desktop files). The handler is started and
/// not waited for. UI thread. On macOS this is NSWorkspace's openURL: with a file URL.
std::expected<void, std::string> open_folder(const std::filesystem::path& folder);

}  // namespace zefra::window::gtk
