#pragma once
// The whole start-up of the shell, from the shared state to the end of the window shell's run
// loop. The shipped entry calls it with the real boot run; the test-hooks build of the shell
// calls it with its own boot run and handlers, so no product file includes test code.

#include <functional>
#include <memory>

#include "backend/child_slot.h"
#include "shell/lifecycle.h"
#include "window/window_shell.h"

namespace zefra {

/// Called once before the window shell is built: may wrap the builder's handlers. `slot` is
/// the backend slot the exit handler stops. Main thread.
using BuilderHook =
    std::function<void(window::Builder& builder, std::shared_ptr<ChildSlot> slot)>;

/// Wires the handlers around `start`, builds the configuration and the window shell and runs
/// it until it quits. Returns the process exit code: 0 after the run loop ended, 101 (with a
/// message on stderr) when the configuration or the window shell cannot be built. A launch
/// for a data folder another instance runs for only asks that one to raise its window and
/// returns 0 (1 with a message on stderr when it does not answer).
/// Every boot run reports into the data folder's log files (report/log_files.h) as well as
/// to the page; the page command "diagnostics" answers the diagnostics report.
/// Main thread; returns when the shell is done.
/// How the user started the window (shell/command_line.h).
struct RunOptions {
  bool inspect = false;  ///< WebKit's Web Inspector in the window
};
int run_shell(BootStarter start, const BuilderHook& customise = {}, RunOptions options = {});

/// `--diagnostics`: prints the diagnostics report for this user's data folder on standard
/// output without initialising the window toolkit, and returns 0. Main thread.
int print_diagnostics();

}  // namespace zefra
