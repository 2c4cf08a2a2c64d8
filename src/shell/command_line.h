#pragma once
// The shell's command line: a window by default, or one of the options that print and exit.
// Pure: no I/O; the entry acts on the answer.

#include <span>
#include <string>
#include <string_view>

namespace zefra {

enum class CommandLineAction {
  Run,          // no option or --inspect: the window and the boot run
  Version,      // --version: the version on standard output, exit 0
  Help,         // --help / -h: the usage on standard output, exit 0
  Diagnostics,  // --diagnostics: the diagnostics report on standard output, exit 0
  Unknown,      // anything else: the usage on standard error, exit 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::Run;
  std::string offending;  // for Unknown: the first argument not understood
  bool inspect = false;   // for Run: --inspect, WebKit's Web Inspector in the window
};

/// Reads the arguments after the program name. One option at most; a second argument of
/// any kind is not understood.
CommandLine parse_command_line(std::span<const std::string_view> args);

/// The exit status of the options that exit at once.
inline constexpr int kUsageExitCode = 2;

/// "vantle-studio 2.0.0" (the program name given).
std::string version_text(std::string_view program);
/// The usage, every option with a line.
std::string usage_text(std::string_view program);

}  // namespace zefra
