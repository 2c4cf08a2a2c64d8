#pragma once
// The native panels and desktop services the window uses: JavaScript's alert/confirm/prompt
// panels, the file picker of a page's file input, the give-up dialog, the pasteboard and the
// default browser / Finder. Each runs modally (runModal) and returns the user's answer.
// Main thread only.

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

/// The same with a text field holding `default_text`: the text for OK, nullopt for Cancel.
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

/// Puts `text` on the general pasteboard as plain text. False when AppKit refused it.
bool copy_to_pasteboard(std::string_view text);

/// Opens `address` (an http(s) address, or a file URL of a folder) with the desktop's default
/// application. False when the workspace could not.
bool open_with_workspace(std::string_view address);

/// The file URL of `folder`, for open_with_workspace.
std::string folder_url(std::string_view folder);

}  // namespace zefra::window::cocoa
