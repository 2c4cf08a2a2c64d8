// linux-only-file: the zombie check reads /proc/<pid>/stat; a macOS port reads the state with proc_pidinfo.
#include "support/liveness.h"

#include <errno.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>

namespace zefra::testing {

bool pid_in_use(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::optional<char> process_state(pid_t pid) {
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so from the last ')'.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

bool process_running(pid_t pid) {
  if (!pid_in_use(pid)) return false;
  // Unreadable right after kill() succeeded: it ended in between.
  const auto state = process_state(pid);
  return state.has_value() && *state != 'Z';
}

}  // namespace zefra::testing
