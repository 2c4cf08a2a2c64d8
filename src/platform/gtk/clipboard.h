#pragma once
// The desktop clipboard.

#include <string_view>

namespace zefra::platform::gtk {

/// Puts `text` (UTF-8) on the clipboard; this process serves it until something else takes
/// the clipboard. UI thread. On macOS this is NSPasteboard's setString:forType:.
void set_clipboard_text(std::string_view text);

}  // namespace zefra::platform::gtk
