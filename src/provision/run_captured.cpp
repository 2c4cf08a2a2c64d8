#include "provision/run_captured.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "common/fs_util.h"
#include "provision/run_logged.h"

namespace zefra {

std::expected<std::string, std::string> run_captured(const report::Reporter& report,
                                                     platform::Command command,
                                                     std::size_t max_bytes) {
  command.stdout_mode = platform::Stdio::Piped;
  command.stderr_mode = platform::Stdio::Piped;
  auto child = platform::spawn(command);
  if (!child) return std::unexpected("Failed to start command: " + child.error());

  platform::UniqueFd out = child->take_stdout();
  std::thread reader_err;
  try {
    reader_err = std::thread([&report, fd = child->take_stderr()]() mutable {
      try {
        forward_lines(report, std::move(fd));
      } catch (...) {
      }
    });
  } catch (const std::system_error& e) {
    (void)child->kill();
    (void)child->wait();
    return std::unexpected("Failed to start output reader: " + os_error_text(e.code()));
  }

  // Standard output is read here, on the calling thread, until the command closes it.
  std::string text = platform::read_to_end(out, max_bytes);
  out.reset();

  auto status = child->wait();
  if (!status) {
    reader_err.detach();
    return std::unexpected("Failed waiting for command: " + status.error());
  }
  reader_err.join();
  if (!status->success())
    return std::unexpected("Command exited with status " + status->to_string());
  return text;
}

}  // namespace zefra
