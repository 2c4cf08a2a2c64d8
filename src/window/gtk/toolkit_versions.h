#pragma once
// The versions of the GTK and WebKitGTK libraries this process runs with (not the ones it was
// built against). Reads library constants only: no GTK initialisation, any thread.

#include <string>

namespace zefra::window::gtk {

/// "3.24.38"
std::string gtk_runtime_version();
/// "2.44.2"
std::string webkit_runtime_version();

}  // namespace zefra::window::gtk
