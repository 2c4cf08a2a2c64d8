#include "shell/command_line.h"

#include "common/settings.h"

namespace zefra {

CommandLine parse_command_line(std::span<const std::string_view> args) {
  if (args.empty()) return {};
  if (args.size() > 1) {
    return CommandLine{CommandLineAction::Unknown, std::string(args[1])};
  }
  const std::string_view arg = args[0];
  if (arg == "--version") return CommandLine{CommandLineAction::Version, {}};
  if (arg == "--help" || arg == "-h") return CommandLine{CommandLineAction::Help, {}};
  if (arg == "--diagnostics") return CommandLine{CommandLineAction::Diagnostics, {}};
  if (arg == "--inspect") return CommandLine{CommandLineAction::Run, {}, true};
  return CommandLine{CommandLineAction::Unknown, std::string(arg)};
}

std::string version_text(std::string_view program) {
  return std::string(program) + " " + std::string(settings::kShellVersion) + "\n";
}

std::string usage_text(std::string_view program) {
  const std::string p(program);
  return "Usage: " + p + " [OPTION]\n" + std::string(settings::kProductName) +
         ": opens the studio window.\n"
         "\n"
         "  --diagnostics  print a report about this machine and the installed runtime, for a\n"
         "                 bug report, and exit (no window)\n"
         "  --inspect      open the window with WebKit's Web Inspector available, for studio\n"
         "                 developers (Ctrl+Shift+I on Linux; Safari's Develop menu on macOS)\n"
         "  --version      print the version and exit\n"
         "  -h, --help     print this help and exit\n";
}

}  // namespace zefra
