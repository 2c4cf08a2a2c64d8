#pragma once
// The one channel from the native side to the launcher page: a BootEvent written as JSON
// and evaluated as a call of window.__onBootEvent in the window "main".
// Every operation here may be called from any thread and never fails: with no window the
// event is dropped.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/failure.h"
#include "report/reporter.h"
#include "window/window_shell.h"

namespace zefra {

using report::DownloadProgress;

/// The studio's backend ended on its own: how, and the last lines of its output.
struct StudioStopped {
  std::string reason;               // "exit code 1", "SIGKILL"
  std::vector<std::string> lines;   // oldest first, at most kStoppedLines
};

/// How many of the backend's last output lines the stopped screen shows.
inline constexpr std::size_t kStoppedLines = 50;

struct BootEvent {
  std::optional<std::string> message;
  std::optional<std::uint8_t> pct;
  std::optional<std::string> log;
  std::optional<std::string> error;
  std::optional<std::string> url;
  // Written only when present, after the five members above.
  std::optional<DownloadProgress> download = std::nullopt;
  std::optional<std::string> hint = std::nullopt;  // what the user can do about `error`
  std::optional<StudioStopped> stopped = std::nullopt;  // the stopped screen, with Restart
  /// `log` is a line the next log line replaces (see Reporter::log_redrawn).
  bool redrawn = false;
};

/// Compact JSON with all five members in order, absent ones as null, then "download"
/// ({"received","total","speed"}, total null when unknown), "hint" and "stopped"
/// ({"reason","lines"}) only when present, and "redrawn": true only when set. Non-ASCII
/// text is kept as UTF-8; an invalid UTF-8 sequence is written as U+FFFD instead of failing.
std::string boot_event_json(const BootEvent& event);
/// The script that hands `event` to the page.
std::string boot_event_script(const BootEvent& event);
/// "[  8%] message": the log line of a step.
std::string step_line(std::uint8_t pct, std::string_view message);

void push_boot(const window::AppHandle& app, BootEvent event);
/// For the backend's log lines: never waits for the page. Under a flood the oldest such
/// events still queued are dropped, and the page gets one line saying how many.
void push_boot_droppable(const window::AppHandle& app, BootEvent event);
/// The script of the line that stands for `dropped` dropped log lines.
std::string dropped_lines_script(std::size_t dropped);
void emit_step(const window::AppHandle& app, std::uint8_t pct, std::string_view message);
void emit_log(const window::AppHandle& app, std::string_view line);
/// The error event; carries the hint for the failure's kind (report/failure_hint.h) when there
/// is one, naming `data_dir` (the data folder, when known) where the hint speaks of it.
void emit_err(const window::AppHandle& app, const report::Failure& failure,
              const std::optional<std::filesystem::path>& data_dir = std::nullopt);
/// A progress event of a download: the bar at `pct` (when given) and the download's figures.
void emit_download(const window::AppHandle& app, std::optional<std::uint8_t> pct,
                   const DownloadProgress& progress);

/// The Ready event: the step at 100 and the studio's address, which becomes the studio origin
/// the window may show before the page hears of it; then the shell loads the studio in the
/// window.
void emit_ready(const window::AppHandle& app, std::string_view url);
/// The stopped screen: "The studio stopped unexpectedly" with `stopped`'s reason and lines and
/// the Restart button. Sent to a launcher page (see boot/navigate.h, return_to_launcher).
void emit_stopped(const window::AppHandle& app, StudioStopped stopped);

/// The last lines of a stream, at most kStoppedLines. Any thread.
class LineTail {
 public:
  void add(std::string_view line);
  void clear();
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

/// The page bridge: a Reporter that hands every event to the launcher page of `app`'s window
/// "main"; its error hints name `data_dir` (the data folder, when known). It keeps the last
/// lines of the backend's output (the droppable lines since the server's launch step) for the
/// stopped screen. Any thread.
class PageReport final : public report::Reporter {
 public:
  explicit PageReport(window::AppHandle app,
                      std::optional<std::filesystem::path> data_dir = std::nullopt)
      : app_(std::move(app)), data_dir_(std::move(data_dir)) {}
  void step(report::Step step) const override;
  void log(std::string_view line) const override;
  void log_droppable(std::string_view line) const override;
  void log_redrawn(std::string_view line, bool droppable) const override;
  void download(std::optional<std::uint8_t> pct, const DownloadProgress& progress) const override;
  void error(const report::Failure& failure) const override;
  void ready(std::string_view url) const override;
  void stopped(std::string_view reason) const override;

 private:
  window::AppHandle app_;
  std::optional<std::filesystem::path> data_dir_;
  std::shared_ptr<LineTail> tail_ = std::make_shared<LineTail>();
};

}  // namespace zefra
