#pragma once
// Waiting in the window tests for a line on a child's output, with a deadline, so a hang fails
// the test instead of stalling it (conditions: support/wait.h).

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "os/process/process.h"

namespace zefra::gui_test {

/// Reads lines from a child's pipe with a deadline.
class LineReader {
 public:
  explicit LineReader(os::UniqueFd fd) : fd_(std::move(fd)) {}

  /// The rest of the next line that starts with `prefix` (earlier lines are skipped), or
  /// nullopt when `timeout` passed or the pipe ended first.
  std::optional<std::string> next_with_prefix(std::string_view prefix,
                                              std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (auto nl = buf_.find('\n'); nl != std::string::npos; nl = buf_.find('\n')) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  os::UniqueFd fd_;
  std::string buf_;
};

}  // namespace zefra::gui_test
