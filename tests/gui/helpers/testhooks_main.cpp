// Process entry of vantle-studio-testhooks: the shell's own start-up with the test hooks'
// recording boot run and handlers (see test_hooks.h), and the shipped shell's window options.

#include <string_view>
#include <vector>

#include "gui/helpers/test_hooks.h"
#include "shell/command_line.h"
#include "shell/shell_start.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const zefra::CommandLine line = zefra::parse_command_line(args);
  if (line.action != zefra::CommandLineAction::Run) return zefra::kUsageExitCode;
  return zefra::run_shell(zefra::test_hooks::boot_starter(), zefra::test_hooks::install,
                          zefra::RunOptions{line.inspect});
}
