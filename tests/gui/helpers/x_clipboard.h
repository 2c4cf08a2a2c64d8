#pragma once
// Reads the X clipboard the way a pasting application does (ConvertSelection), kept apart
// from the tests because Xlib's macros clash with GoogleTest.

#include <chrono>
#include <optional>
#include <string>

namespace zefra::gui_test {

/// The CLIPBOARD selection as UTF-8 text; nothing when no one owns it, its owner does not
/// answer within `timeout`, or it is too large to come in one piece.
std::optional<std::string> read_clipboard_text(std::chrono::milliseconds timeout);

}  // namespace zefra::gui_test
