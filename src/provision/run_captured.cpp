#include "provision/run_captured.h"

#include "platform/child_run.h"
#include "provision/run_logged.h"

namespace zefra {

std::expected<std::string, std::string> run_captured(const report::Reporter& report,
                                                     platform::Command command,
                                                     std::size_t max_bytes) {
  command.stdout_mode = platform::Stdio::Piped;
  command.stderr_mode = platform::Stdio::Piped;
  platform::ChildRunOptions options;
  options.out.capture_max = max_bytes;
  options.err = logged_stream(report);
  auto run = platform::run_child(command, options);
  if (!run) return std::unexpected(std::move(run.error().text));
  if (!run->status.success())
    return std::unexpected("Command exited with status " + run->status.to_string());
  return std::move(run->out);
}

}  // namespace zefra
