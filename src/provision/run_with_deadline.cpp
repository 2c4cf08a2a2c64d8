#include "provision/run_with_deadline.h"

#include <algorithm>
#include <thread>

#include "platform/process.h"

namespace zefra {

std::expected<void, std::string> run_with_deadline(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args,
                                                   std::chrono::milliseconds deadline) {
  platform::Command command = platform::make_command(program.string(), args);
  command.stdin_mode = platform::Stdio::Null;
  command.stdout_mode = platform::Stdio::Null;
  command.stderr_mode = platform::Stdio::Null;
  auto child = platform::spawn(command);
  if (!child) return std::unexpected("cannot start: " + child.error());

  const auto until = std::chrono::steady_clock::now() + deadline;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    auto status = child->try_wait();
    if (!status) {
      (void)child->kill();
      (void)child->wait();
      return std::unexpected("cannot be watched: " + status.error());
    }
    if (*status) {
      if ((*status)->success()) return {};
      return std::unexpected((*status)->to_string());
    }
    if (std::chrono::steady_clock::now() >= until) {
      (void)child->kill();
      (void)child->wait();
      return std::unexpected("did not finish within " + std::to_string(deadline.count()) + " ms");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace zefra
