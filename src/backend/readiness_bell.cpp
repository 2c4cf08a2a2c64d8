#include "backend/readiness_bell.h"

namespace zefra {

void ReadinessBell::ring() {
  {
    std::lock_guard lock(mutex_);
    if (rung_) return;  // the waiter has not taken the last ring yet
    rung_ = true;
  }
  cv_.notify_one();
}

bool ReadinessBell::wait_until(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_until(lock, until, [&] { return rung_; })) return false;
  rung_ = false;
  return true;
}

}  // namespace zefra
