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

/// How far a download of the shell's own has come.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // absent while unknown
  std::uint64_t speed = 0;             // bytes per second
};

struct BootEvent {
  std::optional<std::string> message;
  std::optional<std::uint8_t> pct;
  std::optional<std::string> log;
  std::optional<std::string> error;
  std::optional<std::string> url;
  // Written only when present, after the five members above.
  std::optional<DownloadProgress> download = std::nullopt;
  std::optional<std::string> hint = std::nullopt;  // what the user can do about `error`
};

/// Compact JSON with all five members in order, absent ones as null, then "download"
/// ({"received","total","speed"}, total null when unknown) and "hint" only when present. Non-ASCII
/// text is kept as UTF-8; an invalid UTF-8 sequence is written as U+FFFD instead of failing.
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
/// The error event; carries a hint when failure_hint_for (shell/failure_hint.h) finds one for
/// `error` on the calling thread.
void emit_err(const platform::AppHandle& app, std::string_view error);
/// A progress event of a download: the bar at `pct` (when given) and the download's figures.
void emit_download(const platform::AppHandle& app, std::optional<std::uint8_t> pct,
                   const DownloadProgress& progress);

/// Sends the window "main" to `url` whatever page it shows (the launcher or the studio),
/// replacing the current history entry: the supervisor's way to follow a backend that had
/// to move to another port. `url`'s origin becomes the studio's origin first, since the window
/// goes nowhere else (see AppCore::allow_studio_origin).
void navigate_main_window(const platform::AppHandle& app, std::string_view url);

}  // namespace zefra
