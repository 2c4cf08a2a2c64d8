#pragma once
// How a boot run tells what it is doing: steps, log lines, download progress, the failure that
// ended it and the studio's address when it is up. The launcher page is one listener (the page
// bridge in shell/); tests record; others (a log file) can sit beside them.
//
// Every member may be called from any thread, and never fails: a listener that cannot take an
// event drops it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/failure.h"
#include "report/steps.h"

namespace zefra::report {

/// How far a download of the shell's own has come.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // absent while unknown
  std::uint64_t speed = 0;             // bytes per second
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  /// A step of the table begins.
  virtual void step(Step step) const = 0;
  /// A line of the log (a command's output, a note of the run's own).
  virtual void log(std::string_view line) const = 0;
  /// A line of a stream that must never be held up by a slow listener (the backend's output):
  /// under a flood such lines may be dropped, with a count of how many.
  virtual void log_droppable(std::string_view line) const = 0;
  /// A line the writer draws over next (a progress bar that a lone carriage return ended):
  /// a listener that can shows the next log line in its place, so such output stays one
  /// updating line. Dropped under a flood like log_droppable when `droppable`. Listeners that
  /// cannot replace lines take it as any other line.
  virtual void log_redrawn(std::string_view line, bool droppable) const {
    if (droppable) {
      log_droppable(line);
    } else {
      log(line);
    }
  }
  /// A line only for the record a listener keeps (the log files), never shown on the page:
  /// which backend started or ended. Listeners that keep no record ignore it.
  virtual void note(std::string_view line) const { (void)line; }
  /// A download's figures; `pct` moves the bar within the current step's span when known.
  virtual void download(std::optional<std::uint8_t> pct, const DownloadProgress& progress) const = 0;
  /// The run ended with `failure`.
  virtual void error(const Failure& failure) const = 0;
  /// The studio is up at `url`.
  virtual void ready(std::string_view url) const = 0;
  /// The studio's backend ended on its own after it was up: no restart it asked for, no stop
  /// by the shell. `reason` says how ("exit code 1", "SIGKILL"). A listener that keeps the
  /// backend's output adds its last lines; by default this is one log line.
  virtual void stopped(std::string_view reason) const {
    log("The studio stopped unexpectedly (" + std::string(reason) + ").");
  }
};

}  // namespace zefra::report
