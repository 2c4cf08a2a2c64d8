// Process entry of the shipped shell: the start-up with the real boot run, or one of the
// options that print and exit without a window (shell/command_line.h).

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "boot/boot_engine.h"
#include "shell/command_line.h"
#include "shell/shell_start.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string_view program = "vantle-studio";
  const zefra::CommandLine line = zefra::parse_command_line(args);
  switch (line.action) {
    case zefra::CommandLineAction::Version:
      std::fputs(zefra::version_text(program).c_str(), stdout);
      return 0;
    case zefra::CommandLineAction::Help:
      std::fputs(zefra::usage_text(program).c_str(), stdout);
      return 0;
    case zefra::CommandLineAction::Diagnostics:
      return zefra::print_diagnostics();
    case zefra::CommandLineAction::Unknown:
      std::fprintf(stderr, "%.*s: unrecognised argument '%s'\n%s",
                   static_cast<int>(program.size()), program.data(), line.offending.c_str(),
                   zefra::usage_text(program).c_str());
      return zefra::kUsageExitCode;
    case zefra::CommandLineAction::Run:
      break;
  }
  return zefra::run_shell([](const zefra::BootContext& ctx) { zefra::boot_engine(ctx); }, {},
                          zefra::RunOptions{line.inspect});
}
