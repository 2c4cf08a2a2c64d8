#pragma once
// Starting vantle-studio-testhooks (the shell with the test hooks, see tests/gui/helpers/test_hooks.h)
// the one way the window tests do: its command line and environment from named options, and
// the running shell owned with a deadline (its process group is killed and reaped when the
// owner goes). Used from the test thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/process/process.h"
#include "support/bounded_child.h"

namespace zefra::testing {

struct HookedShellOptions {
  /// Set first, in order (a stand-ins' environment, say); the hooks' variables come after.
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::filesystem::path> data_home;    ///< XDG_DATA_HOME
  std::optional<std::filesystem::path> config_home;  ///< XDG_CONFIG_HOME
  std::optional<std::filesystem::path> data_dirs;    ///< XDG_DATA_DIRS
  std::filesystem::path hook_log;                    ///< ZEFRA_TEST_HOOK_LOG
  /// ZEFRA_TEST_SLOT_CHILD: "1" for a sleeper in the backend slot, a program's path for that
  /// program; empty leaves the slot alone.
  std::string slot_child;
  /// ZEFRA_TEST_PROBE: a page probe, relative to the source tree ("tests/gui/x.js"); or empty.
  std::string probe;
  std::string studio_url;  ///< ZEFRA_TEST_STUDIO_URL, when not empty
  bool real_boot = false;  ///< ZEFRA_TEST_REAL_BOOT
  /// Sanitizer preset: full allocation stacks in leak reports (slower; for tests whose leak
  /// reports come from system libraries built without frame pointers).
  bool full_leak_stacks = false;
  /// When set, the shell's standard output and error are appended to this file (so helpers
  /// it leaves behind never hold the test's output open); otherwise `stdout_mode` applies and
  /// standard error is the test's.
  std::optional<std::filesystem::path> output_log;
  os::Stdio stdout_mode = os::Stdio::Inherit;
};

/// The environment the options stand for, in the order it is set on top of the inherited
/// one: `env`, the XDG folders, the hooks' variables, the leak checker's suppressions.
std::vector<std::pair<std::string, std::string>> hooked_shell_env(const HookedShellOptions& o);

/// The command that starts the hooked shell as `o` says (standard input from /dev/null).
os::Command hooked_shell_command(const HookedShellOptions& o);

/// The hooked shell, started on construction (check with operator bool / error()).
class HookedShell : public OwnedChild {
 public:
  explicit HookedShell(const HookedShellOptions& o)
      : OwnedChild(hooked_shell_command(o), "the shell (vantle-studio-testhooks)") {}
};

}  // namespace zefra::testing
