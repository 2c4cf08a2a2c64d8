#pragma once
// Brings a readiness wait's next connection attempt forward: the backend's error-output
// reader rings it on every line it reads, and the server announces there that it listens, so
// the port is tried within moments of opening instead of at the next poll.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zefra {

/// Any thread. Shared by the reader (which may outlive the wait) and the wait.
class ReadinessBell {
 public:
  void ring();
  /// Returns true as soon as the bell has rung since the last call that returned true, false
  /// when `until` has come first.
  bool wait_until(std::chrono::steady_clock::time_point until);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool rung_ = false;
};

}  // namespace zefra
