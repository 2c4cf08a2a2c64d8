#include "support/shell_fixture.h"

#include <signal.h>

#include "support/proc_scan.h"
#include "support/wait.h"

namespace zefra::testing {

const char* shell_program_path(ShellProgram program) {
  return program == ShellProgram::Shipped ? ZEFRA_SHELL_EXE : ZEFRA_TESTHOOKS_EXE;
}

std::string lsan_options(bool full_stacks) {
  return std::string(full_stacks ? "fast_unwind_on_malloc=0:" : "") + test_paths::lsan_options;
}

std::vector<std::pair<std::string, std::string>> shell_env(const ShellOptions& o) {
  auto env = o.env;
  env.emplace_back("LSAN_OPTIONS", lsan_options(o.full_leak_stacks));
  return env;
}

os::Command shell_command(const ShellOptions& o) {
  os::Command c;
  const std::string program =
      o.executable.empty() ? shell_program_path(o.program) : o.executable.string();
  if (o.output_log) {
    // The path travels as an argument of the script, never inside its text; exec keeps the
    // pid, so the shell is still the process this fixture owns.
    c.program = "/bin/sh";
    c.args = {"-c", "log=\"$1\"; shift; exec \"$0\" \"$@\" >>\"$log\" 2>&1", program,
              o.output_log->string()};
  } else {
    c.program = program;
    c.stdout_mode = o.stdout_mode;
  }
  c.args.insert(c.args.end(), o.args.begin(), o.args.end());
  c.cwd = o.cwd;
  c.stdin_mode = os::Stdio::Null;
  c.env_set = shell_env(o);
  return c;
}

namespace {

std::string shell_name(const ShellOptions& o) {
  if (!o.executable.empty()) return "the shell (" + o.executable.string() + ")";
  return o.program == ShellProgram::Shipped ? "the shell (vantle-studio)"
                                            : "the shell (vantle-studio-testhooks)";
}

}  // namespace

ShellProcess::ShellProcess(const ShellOptions& o) : OwnedChild(shell_command(o), shell_name(o)) {}

ShellProcess::~ShellProcess() {
  // A failed test must not leave a studio server behind: the backend runs in a process group
  // of its own, out of reach of the kill of the shell's group that follows.
  if (*this && !process().observed_status()) {
    if (auto backend = backend_of(pid())) ::kill(backend->pid, SIGKILL);
  }
}

std::optional<os::ExitStatus> ShellProcess::exit_within(Deadline limit) {
  std::optional<os::ExitStatus> status;
  if (!*this) return status;
  eventually(
      [&] {
        auto r = process().try_wait();
        if (r && r->has_value()) status = **r;
        return status.has_value();
      },
      limit);
  return status;
}

}  // namespace zefra::testing
