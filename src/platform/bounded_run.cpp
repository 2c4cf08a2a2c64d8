#include "platform/bounded_run.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zefra::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Appends what `fd` has to `into` (up to `max_bytes` kept); false at end of stream or error.
bool drain_once(int fd, std::string& into, std::size_t max_bytes) {
  std::array<char, 4096> buf;
  const ssize_t n = ::read(fd, buf.data(), buf.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  const auto got = static_cast<std::size_t>(n);
  if (into.size() < max_bytes) into.append(buf.data(), std::min(got, max_bytes - into.size()));
  return true;
}

}  // namespace

std::expected<BoundedOutput, std::string> run_bounded(Command command,
                                                      std::chrono::milliseconds deadline,
                                                      std::size_t max_bytes) {
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Piped;
  command.stderr_mode = Stdio::Piped;
  auto child = spawn(command);
  if (!child) return std::unexpected("Failed to start command: " + child.error());

  UniqueFd out = child->take_stdout();
  UniqueFd err = child->take_stderr();
  BoundedOutput result{};
  const auto end = Clock::now() + deadline;
  // poll() is POSIX; macOS runs the same loop.
  while (out || err) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds(0)) break;
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (out && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
        !drain_once(out.get(), result.out, max_bytes)) {
      out.reset();
    }
    if (err && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
        !drain_once(err.get(), result.err, max_bytes)) {
      err.reset();
    }
  }

  // Both streams closed: the child has ended or is about to; wait for it within what is left.
  for (;;) {
    auto status = child->try_wait();
    if (!status) {
      (void)child->kill();
      (void)child->wait();
      return std::unexpected("Failed waiting for command: " + status.error());
    }
    if (*status) {
      result.status = **status;
      return result;
    }
    if (Clock::now() >= end) break;
    ::usleep(5000);
  }
  (void)child->kill();
  (void)child->wait();
  return std::unexpected("the command did not finish within " + std::to_string(deadline.count()) +
                         " ms and was stopped");
}

}  // namespace zefra::platform
