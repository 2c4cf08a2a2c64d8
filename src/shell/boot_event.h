#pragma once
// The one channel from the native side to the launcher page: a BootEvent written as JSON
// and evaluated as a call of window.__onBootEvent in the window "main".
// Every operation here may be called from any thread and never fails: with no window the
// event is dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell.h"

namespace zefra {

struct BootEvent {
  std::optional<std::string> message;
  std::optional<std::uint8_t> pct;
  std::optional<std::string> log;
  std::optional<std::string> error;
  std::optional<std::string> url;
};

/// Compact JSON with all five members in order, absent ones as null. Non-ASCII text is kept
/// as UTF-8; an invalid UTF-8 sequence is written as U+FFFD instead of failing.
std::string boot_event_json(const BootEvent& event);
/// The script that hands `event` to the page.
std::string boot_event_script(const BootEvent& event);
/// "[  8%] message": the log line of a step.
std::string step_line(std::uint8_t pct, std::string_view message);

void push_boot(const platform::AppHandle& app, BootEvent event);
/// For the backend's log lines: never waits for the page. Under a flood the oldest such
/// events still queued are dropped, and the page gets one line saying how many.
void push_boot_droppable(const platform::AppHandle& app, BootEvent event);
/// The script of the line that stands for `dropped` dropped log lines.
std::string dropped_lines_script(std::size_t dropped);
void emit_step(const platform::AppHandle& app, std::uint8_t pct, std::string_view message);
void emit_log(const platform::AppHandle& app, std::string_view line);
void emit_err(const platform::AppHandle& app, std::string_view error);

/// Sends the window "main" to `url` whatever page it shows (the launcher or the studio),
/// replacing the current history entry: the supervisor's way to follow a backend that had
/// to move to another port.
void navigate_main_window(const platform::AppHandle& app, std::string_view url);

}  // namespace zefra
