#include "os/process/child_run_pump.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "common/fs_util.h"
#include "os/process/child_run_loop.h"

namespace zefra::os {

OutputPump::OutputPump(UniqueFd wake_read, UniqueFd wake_write)
    : wake_read_(std::move(wake_read)), wake_write_(std::move(wake_write)) {}

std::expected<std::unique_ptr<OutputPump>, std::string> OutputPump::start(UniqueFd stream,
                                                                          LineSplitOptions split,
                                                                          LineSink on_line) {
  int fds[2];
  if (::pipe(fds) != 0) return std::unexpected(os_error_text(errno));
  UniqueFd wake_read(fds[0]), wake_write(fds[1]);
  for (int fd : fds) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::unique_ptr<OutputPump> pump(new OutputPump(std::move(wake_read), std::move(wake_write)));
  try {
    pump->thread_ = std::thread(
        [wake = pump->wake_read_.get(), split, stream = std::move(stream),
         on_line = std::move(on_line)]() mutable {
          std::array<detail::StreamReader, 1> streams{
              detail::StreamReader(std::move(stream), 0, std::move(on_line), split)};
          std::string ignored;
          // A callback that throws ends this stream's reading, never the program.
          try {
            (void)detail::run_loop(streams, nullptr, wake, {}, ignored);
          } catch (...) {
          }
        });
  } catch (const std::system_error& e) {
    return std::unexpected(os_error_text(e.code()));
  }
  return pump;
}

OutputPump::~OutputPump() {
  if (!thread_.joinable()) return;
  const char stop = 1;
  ssize_t n;
  do {
    n = ::write(wake_write_.get(), &stop, 1);
  } while (n < 0 && errno == EINTR);
  thread_.join();
}

}  // namespace zefra::os
