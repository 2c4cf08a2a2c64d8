#pragma once
// The one way to run a child to its end: a single poll loop over its standard output and
// standard error (and its end), with an optional overall deadline, an optional deadline on
// silence, captured output up to a cap and a per-line callback for either stream. Blocks
// the calling thread; the callbacks run on it. No thread is started.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "os/process/line_splitter.h"
#include "os/process/process.h"

namespace zefra::os {

/// What becomes of one piped output stream of the child.
struct StreamUse {
  /// Bytes of the stream kept in the result; the rest is read and dropped, so the child
  /// never blocks on a full pipe.
  std::size_t capture_max = 0;
  /// Called for each piece of the stream (see LineSplitter), in the stream's order.
  LineSink on_line;
  LineSplitOptions split;
};

struct ChildRunOptions {
  /// The whole run, from the start to the end of the child and of its output.
  std::optional<std::chrono::milliseconds> deadline;
  /// Longest time without a byte on any piped stream.
  std::optional<std::chrono::milliseconds> inactivity;
  StreamUse out, err;
  /// For what the child leaves running in its group when it ends by itself.
  Leftovers leftovers = Leftovers::Keep;
};

struct ChildRunResult {
  ExitStatus status;
  std::string out, err;  // captured, see StreamUse::capture_max
};

enum class ChildRunFailure {
  NotStarted,  // the command could not be started
  NotWatched,  // waiting for the child failed; it was killed
  TimedOut,    // the deadline passed; the child's group was killed and the child reaped
  Silent,      // the inactivity deadline passed; the same
};

struct ChildRunError {
  ChildRunFailure kind;
  /// "Failed to start command: {system error}", "Failed waiting for command: {system
  /// error}", "the command did not finish within N ms and was stopped", "the command wrote
  /// nothing for N ms and was stopped".
  std::string text;
  std::string out, err;  // what was captured before the run failed
};

/// Starts `command` and runs it to its end: streams the command pipes (see Command) are read
/// until they close and the child's exit status is taken. A piped standard input is closed
/// at once. On a deadline the child's whole group is killed and the child reaped.
std::expected<ChildRunResult, ChildRunError> run_child(const Command& command,
                                                       const ChildRunOptions& options);

/// Waits for a started `child` to end and reaps it (`leftovers` for what it leaves in its
/// group). With a deadline that passes first, the child's group is killed and the child
/// reaped, and the error is TimedOut. Blocks the calling thread; the child's streams are not
/// read (a child that fills a pipe nobody reads can only end by the deadline).
std::expected<ExitStatus, ChildRunError> wait_child(
    Process& child, std::optional<std::chrono::milliseconds> deadline,
    Leftovers leftovers = Leftovers::Keep);

/// Reads `stream` to its end (or a read error) through the same loop and splitter, handing
/// each piece to `on_line` on the calling thread. Closes the stream.
void read_lines(UniqueFd stream, const LineSplitOptions& split, const LineSink& on_line);

}  // namespace zefra::os
