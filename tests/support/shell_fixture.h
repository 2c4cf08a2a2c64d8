#pragma once
// Starting the shell under test, the one way every test does: the shipped vantle-studio, or
// vantle-studio-testhooks (the same program with the test hooks, see
// tests/gui/helpers/test_hooks.h), with the leak checker's options, owned with a deadline: when
// the owner goes, a backend the shell still runs is killed, then the shell's process group is
// killed and reaped. Used from the test thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/process/process.h"
#include "support/bounded_child.h"

namespace zefra::testing {

enum class ShellProgram {
  Shipped,    ///< vantle-studio, as a user runs it
  TestHooks,  ///< vantle-studio-testhooks
};

/// The program's path in the build tree.
const char* shell_program_path(ShellProgram program);

/// LSAN_OPTIONS for a process that loads the window toolkit (a shell, or a test that opens a
/// window itself): the toolkit's lifetime allocations are not leaks of ours. The suppressions
/// file is named once, in tests/CMakeLists.txt. `full_stacks`: full allocation stacks in leak
/// reports (slower; for leaks reported from system libraries built without frame pointers).
std::string lsan_options(bool full_stacks = false);

struct ShellOptions {
  ShellProgram program = ShellProgram::Shipped;
  /// Another copy of that program (the unpacked package's, say); empty: the build tree's.
  std::filesystem::path executable;
  std::optional<std::filesystem::path> cwd;  ///< the test's working folder when not set
  /// Set on top of the inherited environment, in order; the leak checker's options come after.
  std::vector<std::pair<std::string, std::string>> env;
  /// The shell's command line after the program ("--inspect").
  std::vector<std::string> args;
  bool full_leak_stacks = false;  ///< see lsan_options
  /// When set, the shell's standard output and error are appended to this file (so helpers
  /// it leaves behind never hold the test's output open, and what it printed can be read at
  /// any time); otherwise `stdout_mode` applies and standard error is the test's.
  std::optional<std::filesystem::path> output_log;
  os::Stdio stdout_mode = os::Stdio::Inherit;
};

/// The environment set on top of the inherited one: `o.env`, then LSAN_OPTIONS.
std::vector<std::pair<std::string, std::string>> shell_env(const ShellOptions& o);

/// The command that starts the shell as `o` says (standard input from /dev/null).
os::Command shell_command(const ShellOptions& o);

/// A running shell, started on construction (check with operator bool / error()). wait()
/// kills it when it outlives its deadline; the destructor ends whatever is left.
class ShellProcess : public OwnedChild {
 public:
  explicit ShellProcess(const ShellOptions& o);
  ~ShellProcess();

  /// How the shell ended, if it ends within `limit`; otherwise nullopt and it keeps running
  /// (a zero limit is one look).
  std::optional<os::ExitStatus> exit_within(Deadline limit);
};

}  // namespace zefra::testing
