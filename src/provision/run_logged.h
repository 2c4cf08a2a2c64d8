#pragma once
// Runs outside commands with their output streamed into the launcher log, one event per line.

#include <expected>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "os/process/child_run.h"
#include "os/process/process.h"
#include "report/reporter.h"

namespace zefra {

/// How a logged command failed. Callers choose by the kind, never by the text.
enum class CommandFailureKind {
  NotStarted,  // the command could not be started
  NotWatched,  // waiting for it failed (it was killed); its output readers may still run
  Exited,      // it ran and ended unsuccessfully: `status` says how, its output was all read
};

struct CommandFailure {
  CommandFailureKind kind = CommandFailureKind::Exited;
  /// Exited: the exit status or the signal.
  std::optional<os::ExitStatus> status;
  /// "Failed to start command: {}", "Failed waiting for command: {}" or "Command exited with
  /// status {}", the error event's text as it is.
  std::string text;
};

/// For test output.
std::ostream& operator<<(std::ostream& out, const CommandFailure& failure);

/// "Command exited with status {}": the text of a command that ended with `status`.
std::string command_exit_text(const os::ExitStatus& status);

/// Runs `command` with both output streams piped and forwarded line by line (one poll loop on
/// the calling thread, see os/process/child_run.h); blocks until it has exited and both streams
/// are drained. A line longer than os::kMaxLinePiece is logged in pieces.
std::expected<void, CommandFailure> run_logged(const report::Reporter& report,
                                               os::Command command);

/// Sees a command's output before it becomes log lines and returns what of it is still to be
/// logged. Called on the thread that reads the stream.
using OutputFilter = std::function<std::string(std::string_view piece)>;

/// run_logged with `stderr_filter` applied to the command's standard error.
std::expected<void, CommandFailure> run_logged(const report::Reporter& report,
                                               os::Command command, OutputFilter stderr_filter);

/// How a reader hands its lines on.
struct LineForwarding {
  /// Lines of a stream that must never be held up by a slow page (the backend's): dropped
  /// under a flood instead of waiting for room (see Reporter::log_droppable).
  bool droppable = false;
  /// Called on the reading thread for every line read, empty or not.
  std::function<void()> after_line;
  /// Sees every piece of the stream first (see OutputFilter).
  OutputFilter filter;
};

/// Pushes each trimmed, non-empty line of `stream` as a log event, with invalid UTF-8
/// replaced by U+FFFD; a carriage return that is not followed by a line feed also ends a
/// line, which goes as a redrawn one (Reporter::log_redrawn). Reads on the calling thread
/// until end of stream or a read error, so the writer is never cut off. Closes the fd.
void forward_lines(const report::Reporter& report, os::UniqueFd stream,
                   LineForwarding how = {});

/// A stream of run_child forwarded as forward_lines does it. The callback runs on the thread that runs the child and
/// refers to `report`, which must outlive the run.
os::StreamUse logged_stream(const report::Reporter& report, LineForwarding how = {});

}  // namespace zefra
