#include "provision/run_with_deadline.h"

#include "os/process/child_run.h"

namespace zefra {

std::expected<void, std::string> run_with_deadline(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args,
                                                   std::chrono::milliseconds deadline) {
  os::Command command = os::make_command(program.string(), args);
  command.stdin_mode = os::Stdio::Null;
  command.stdout_mode = os::Stdio::Null;
  command.stderr_mode = os::Stdio::Null;
  os::ChildRunOptions options;
  options.deadline = deadline;
  auto run = os::run_child(command, options);
  if (!run) return std::unexpected(std::move(run.error().text));
  if (!run->status.success()) return std::unexpected(run->status.to_string());
  return {};
}

}  // namespace zefra
