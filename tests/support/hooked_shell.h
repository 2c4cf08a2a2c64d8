#pragma once
// The hooked shell (vantle-studio-testhooks, see tests/gui/helpers/test_hooks.h) the one way
// the window tests start it: its environment from named options, started and owned by the
// shell fixture (support/shell_fixture.h). Used from the test thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/process/process.h"
#include "support/shell_fixture.h"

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
  /// The shell's own options (its command line, shell/command_line.h): "--inspect".
  std::vector<std::string> args;
  bool real_boot = false;  ///< ZEFRA_TEST_REAL_BOOT
  /// See ShellOptions.
  bool full_leak_stacks = false;
  std::optional<std::filesystem::path> output_log;
  os::Stdio stdout_mode = os::Stdio::Inherit;
};

/// The shell fixture's options for the hooked shell that `o` describes.
ShellOptions hooked_shell_options(const HookedShellOptions& o);

/// The environment the options stand for, in the order it is set on top of the inherited
/// one: `env`, the XDG folders, the hooks' variables, the leak checker's options.
std::vector<std::pair<std::string, std::string>> hooked_shell_env(const HookedShellOptions& o);

/// The hooked shell, started on construction (check with operator bool / error()).
class HookedShell : public ShellProcess {
 public:
  explicit HookedShell(const HookedShellOptions& o) : ShellProcess(hooked_shell_options(o)) {}
};

}  // namespace zefra::testing
