#pragma once
// The native panels the window uses: JavaScript's alert/confirm/prompt panels, the file picker
// of a page's file input, the save panel of a download, sheets over a window, and the
// pasteboard. The JavaScript panels run modally (runModal) and return the user's answer.
// Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "window/cocoa/foundation.h"

namespace zefra::window::cocoa {

/// An alert with `title` (the page's origin, so the user sees who is asking) and `message`,
/// and one OK button.
void run_alert_panel(std::string_view title, std::string_view message);

/// The same with OK and Cancel: true for OK.
bool run_confirm_panel(std::string_view title, std::string_view message);

/// The same with a text field holding `default_text`, which has the keyboard focus: the text
/// for OK, nullopt for Cancel.
std::optional<std::string> run_prompt_panel(std::string_view title, std::string_view prompt,
                                            std::string_view default_text);

/// The open panel for a file input: the chosen NSURLs (an NSArray the panel owns; valid until
/// the panel is released with the current autorelease pool), or nil when cancelled.
id run_open_panel(bool multiple, bool directories);

/// An alert over `window` (an NSWindow) as a sheet, without waiting for the user: `title`,
/// `text`, one button `button`; critical when `error`. `closed` (may be empty) runs once when
/// the user dismisses it. Without a window the alert runs modally and `closed` runs after it.
void show_sheet(id window, std::string_view title, std::string_view text, bool error,
                std::string_view button, std::function<void()> closed);

/// The save panel for a download, proposing `file_name` in `folder`: a sheet over `window` (an
/// NSWindow) without waiting, or modal when there is no window. `done` runs once with the
/// chosen path, or nullopt when the user cancelled. The panel asks before replacing a file.
void run_save_panel(id window, const std::filesystem::path& folder, std::string_view file_name,
                    std::function<void(std::optional<std::filesystem::path>)> done);

/// Puts `text` on the general pasteboard as plain text. False when AppKit refused it.
bool copy_to_pasteboard(std::string_view text);

}  // namespace zefra::window::cocoa
