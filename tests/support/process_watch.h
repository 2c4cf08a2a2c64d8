#pragma once
// Watching processes a test does not hold handles for: a grandchild, a backend orphaned by a
// killed shell. The test program makes itself their reaper (a child subreaper), so an
// orphan that ends is reaped here instead of lingering as a zombie of whatever PID 1 is.
// linux-only-file: a child subreaper (prctl) exists only on Linux; a macOS port keeps orphans with their own parent.

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/liveness.h"
#include "support/wait.h"

namespace zefra::testing {

/// Orphaned descendants of this program are re-parented to it from now on.
inline bool become_subreaper() {
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

/// True when `pid` has ended: no such process, or one that has ended and waits to be reaped
/// by a parent other than us.
inline bool process_gone(pid_t pid) {
  return !process_running(pid);
}

/// Polls until every pid in `pids` has ended, reaping any of our own children that did
/// (and orphans adopted as their subreaper), or the deadline passes.
inline bool all_gone_within(std::initializer_list<pid_t> pids, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        for (pid_t pid : pids) (void)::waitpid(pid, nullptr, WNOHANG);
        for (pid_t pid : pids) {
          if (!process_gone(pid)) return false;
        }
        return true;
      },
      limit, std::chrono::milliseconds(10));
}

/// The pid a fixture wrote to `file`, once it exists (nullopt after `limit`).
inline std::optional<pid_t> read_pid_file(const std::filesystem::path& file,
                                          std::chrono::milliseconds limit) {
  std::optional<pid_t> pid;
  eventually(
      [&] {
        std::ifstream in(file);
        long value = 0;
        if (in >> value && value > 0) pid = static_cast<pid_t>(value);
        return pid.has_value();
      },
      limit, std::chrono::milliseconds(10));
  return pid;
}

}  // namespace zefra::testing
