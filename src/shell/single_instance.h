#pragma once
// One shell per data folder: main asks here, before anything starts, whether this launch is
// the instance or only a request to the one already running.

#include <memory>
#include <optional>

#include "platform/instance_lock.h"
#include "platform/window_shell.h"

namespace zefra {

struct InstanceDecision {
  /// Held for the whole run when this launch is the instance (null when the lock could not
  /// be judged at all: the launch then runs unguarded, as before).
  std::unique_ptr<platform::InstanceLock> guard;
  /// Set when this launch must end at once with this exit code: 0 when the running instance
  /// brought its window to the front, 1 when it holds the lock but did not answer (then a
  /// message went to standard error).
  std::optional<int> exit_code;
};

/// Main thread, after the shell is built and before it runs. The running instance's window
/// is raised through `app`'s posting primitive, on its UI thread.
InstanceDecision decide_instance(const platform::AppHandle& app);

}  // namespace zefra
