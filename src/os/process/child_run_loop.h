#pragma once
// The poll loop under run_child, read_lines and OutputPump (not for use elsewhere).

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "os/process/exit_watch.h"
#include "os/process/line_splitter.h"
#include "os/process/process.h"

namespace zefra::os::detail {

/// One stream being read: its bytes go to the capture and to the splitter.
struct StreamReader {
  StreamReader(UniqueFd stream, std::size_t capture_max, LineSink on_line, LineSplitOptions split)
      : fd(std::move(stream)),
        capture_max(capture_max),
        on_line(std::move(on_line)),
        splitter(split) {}
  UniqueFd fd;
  std::size_t capture_max;
  LineSink on_line;
  LineSplitter splitter;
  std::string captured;
};

struct LoopLimits {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<std::chrono::milliseconds> inactivity;
};

enum class LoopEnd {
  Done,        // every stream closed and the child (if any) ended, not yet reaped
  TimedOut,    // the deadline passed
  Silent,      // the inactivity limit passed
  Stopped,     // the wake descriptor became readable; what was ready has been read
  WaitFailed,  // watching the child failed (text in `wait_error`)
};

/// Reads the streams until they close and, with `child`, until the child has ended (seen,
/// not reaped: its group can still be signalled). `wake_fd` (or -1) stops the loop.
LoopEnd run_loop(std::span<StreamReader> streams, Process* child, int wake_fd,
                 const LoopLimits& limits, std::string& wait_error);

}  // namespace zefra::os::detail
