#include "backend/kill_spy.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace {

constexpr std::size_t kCapacity = 4096;
std::array<std::atomic<pid_t>, kCapacity> g_targets{};
std::atomic<std::size_t> g_count{0};

}  // namespace

// Linked into the test program ahead of the C library, so every kill() made by the code
// under test lands here first.
extern "C" int kill(pid_t pid, int sig) noexcept {
  const std::size_t slot = g_count.fetch_add(1);
  if (slot < kCapacity) g_targets[slot].store(pid);
  return static_cast<int>(::syscall(SYS_kill, pid, sig));
}

namespace zefra::testing {

int signals_sent_to(pid_t pid) {
  const std::size_t n = std::min(g_count.load(), kCapacity);
  int hits = 0;
  for (std::size_t i = 0; i < n; ++i) hits += (g_targets[i].load() == pid || g_targets[i].load() == -pid) ? 1 : 0;
  return hits;
}

}  // namespace zefra::testing
