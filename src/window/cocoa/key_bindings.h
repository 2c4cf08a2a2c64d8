#pragma once
// The window's keys as AppKit reports them, translated for the core's key rules (key_rules.h).
// Main thread.

#include <string_view>

#include "window/cocoa/objc_runtime.h"
#include "window/key_rules.h"

namespace zefra::window::cocoa {

/// The key press an NSEvent key-down reports: `characters` (charactersIgnoringModifiers, as
/// UTF-8) and `modifier_flags` (NSEventModifierFlags).
window::KeyPress key_press_of(std::string_view characters, NSUInteger modifier_flags);

}  // namespace zefra::window::cocoa
