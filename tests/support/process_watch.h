#pragma once
// Watching processes a test does not hold handles for: a grandchild, a backend orphaned by a
// killed shell. The test program makes itself their reaper (a child subreaper), so an
// orphan that ends is reaped here instead of lingering as a zombie of whatever PID 1 is.

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace zefra::testing {

/// Orphaned descendants of this program are re-parented to it from now on.
inline bool become_subreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

/// True when `pid` has ended: no such process, or one that has ended and waits to be reaped
/// by a parent other than us.
inline bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

/// Polls until every pid in `pids` has ended, reaping any of our own children that did
/// (and orphans adopted as their subreaper), or the deadline passes.
inline bool all_gone_within(std::initializer_list<pid_t> pids, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (pid_t pid : pids) (void)::waitpid(pid, nullptr, WNOHANG);
    bool gone = true;
    for (pid_t pid : pids) gone = gone && process_gone(pid);
    if (gone) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

/// The pid a fixture wrote to `file`, once it exists (nullopt after `limit`).
inline std::optional<pid_t> read_pid_file(const std::filesystem::path& file,
                                          std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    long pid = 0;
    if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace zefra::testing
