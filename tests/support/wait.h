#pragma once
// Waiting for a condition with a deadline, so that a hang fails the test instead of stalling
// it. The one way tests wait for something to become true; called from the test thread.

#include <chrono>
#include <thread>

namespace zefra::testing {

/// Polls `pred` every `step` until it holds (true) or `timeout` has passed (false). `pred` is
/// asked once more after the deadline, so a zero timeout is a single look. Pass a longer
/// `step` only when one look is costly (it starts a program, grabs the screen).
template <class Pred>
bool eventually(Pred pred, std::chrono::steady_clock::duration timeout,
                std::chrono::steady_clock::duration step = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace zefra::testing
