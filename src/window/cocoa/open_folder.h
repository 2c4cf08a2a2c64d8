#pragma once
// Hand-offs to the desktop: an address to the default browser, a folder to the Finder.
// Main thread.

#include <string>
#include <string_view>

namespace zefra::window::cocoa {

/// Opens `address` (an http(s) address, or a file URL of a folder) with the desktop's default
/// application. False when the workspace could not.
bool open_with_workspace(std::string_view address);

/// The file URL of `folder`, for open_with_workspace.
std::string folder_url(std::string_view folder);

}  // namespace zefra::window::cocoa
