// A small command over the macOS OS layer, built by `make check-macos` so that the layer and
// the libraries above it are linked, not only compiled, for macOS. On a Mac it tells what
// the layer sees:
//   macos_probe [pid] [file sha256-hex]
// prints the process's start time, name, argument vector and tree size (the probe's own when
// no pid is given), and with a file checks its SHA-256. Exit status 0 when everything asked
// for was found and the digest matches.

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "os/process/process_info.h"
#include "os/sha256.h"

namespace {

std::optional<pid_t> parse_pid(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

int show_process(pid_t pid) {
  const auto start = zefra::os::process_start_time(pid);
  const auto args = zefra::os::process_command_line(pid);
  if (!start || !args) {
    std::fprintf(stderr, "no process %d can be seen\n", static_cast<int>(pid));
    return 1;
  }
  std::printf("pid %d started %s name %s, %zu processes in its tree\n", static_cast<int>(pid),
              start->c_str(), zefra::os::process_name(pid).c_str(),
              zefra::os::process_tree(pid).size());
  for (const auto& a : *args) std::printf("  arg: %s\n", a.c_str());
  return 0;
}

int check_digest(const char* file, std::string_view expected) {
  const auto actual = zefra::os::sha256_file_hex(file);
  if (!actual) {
    std::fprintf(stderr, "%s: %s\n", file, actual.error().c_str());
    return 1;
  }
  std::printf("%s  %s\n", actual->c_str(), file);
  return *actual == expected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1 && argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s [pid] [file sha256-hex]\n", argv[0]);
    return 2;
  }
  const auto pid = argc == 1 ? std::optional<pid_t>(::getpid()) : parse_pid(argv[1]);
  if (!pid) {
    std::fprintf(stderr, "not a process id: %s\n", argv[1]);
    return 2;
  }
  int status = show_process(*pid);
  if (argc == 4 && check_digest(argv[2], argv[3]) != 0) status = 1;
  return status;
}
