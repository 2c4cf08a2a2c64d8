#pragma once
// Bringing the app and its window forward. Main thread.

#include "window/cocoa/objc_runtime.h"

namespace zefra::window::cocoa {

/// Makes `application` (NSApplication) the active app: `activate` where AppKit has it (macOS 14,
/// cooperative activation), and activateIgnoringOtherApps: (older systems, and a launch from a
/// terminal that does not yield). Called once launching has finished: activating before the
/// run loop runs leaves the menu bar unresponsive.
void activate_app(id application);

/// Shows `window` (out of the Dock when minimised), makes it the key window and activates the
/// app.
void present_window(id window);

}  // namespace zefra::window::cocoa
