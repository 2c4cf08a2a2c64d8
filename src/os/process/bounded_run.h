#pragma once
// Runs a short outside command (a version query, a one-line probe) for its output, and stops
// it when it takes longer than it may.

#include <chrono>
#include <expected>
#include <string>

#include "os/process/process.h"

namespace zefra::os {

struct BoundedOutput {
  ExitStatus status;
  std::string out;  // standard output, at most `max_bytes`
  std::string err;  // standard error, at most `max_bytes`
};

/// Starts `command` (its streams are set here: no input, both outputs piped), collects its
/// output and waits for it until `deadline` has passed; then it is killed and reaped and the
/// error says it did not finish in time. Other errors: the command could not be started or
/// waited for. Blocks the calling thread.
std::expected<BoundedOutput, std::string> run_bounded(Command command,
                                                      std::chrono::milliseconds deadline,
                                                      std::size_t max_bytes = 64 * 1024);

}  // namespace zefra::os
