#include "os/process/bounded_run.h"

#include "os/process/child_run.h"

namespace zefra::os {

std::expected<BoundedOutput, std::string> run_bounded(Command command,
                                                      std::chrono::milliseconds deadline,
                                                      std::size_t max_bytes) {
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Piped;
  command.stderr_mode = Stdio::Piped;
  ChildRunOptions options;
  options.deadline = deadline;
  options.out.capture_max = max_bytes;
  options.err.capture_max = max_bytes;
  auto run = run_child(command, options);
  if (!run) return std::unexpected(std::move(run.error().text));
  return BoundedOutput{run->status, std::move(run->out), std::move(run->err)};
}

}  // namespace zefra::os
