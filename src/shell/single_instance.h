#pragma once
// One shell per data folder: main asks here, before anything starts, whether this launch is
// the instance or only a request to the one already running.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/instance_lock.h"
#include "window/window_shell.h"

namespace zefra {

struct InstanceDecision {
  /// Held for the whole run when this launch is the instance.
  std::unique_ptr<InstanceLock> guard;
  /// Set when this launch must end at once with this exit code: 0 when the running instance
  /// brought its window to the front, 1 when it holds the lock but did not answer, or when the
  /// lock cannot be judged at all (a launch never runs unguarded beside another).
  std::optional<int> exit_code;
  /// What decide_instance writes to standard error (a line each, already ended).
  std::string message;
};

/// The decision for the outcome `claim` of claiming `data_dir`; when this launch is the
/// instance, `raise` (run on the listener thread) answers later launches. Does no output.
InstanceDecision decide_from_claim(
    std::expected<InstanceClaim, std::string> claim,
    const std::filesystem::path& data_dir, std::function<bool()> raise);

/// Main thread, after the shell is built and before it runs, for the data folder `data_dir`
/// (when it is unknown the boot run reports that itself, and this launch runs). The running
/// instance's window is raised through `app`, on its UI thread.
InstanceDecision decide_instance(const window::AppHandle& app,
                                 const std::expected<std::filesystem::path, std::string>& data_dir);

}  // namespace zefra
