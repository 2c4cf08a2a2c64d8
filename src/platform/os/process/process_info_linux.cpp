// Linux: everything comes from /proc. A macOS backend would use libproc instead:
// proc_pidinfo(PROC_PIDTBSDINFO) for the start time (pbi_start_tvsec/usec), the parent
// (pbi_ppid) and the name (pbi_comm), sysctl KERN_PROCARGS2 for the argument vector, and
// proc_listchildpids to walk the tree.

#include <cctype>
#include <filesystem>
#include <sstream>

#include "common/fs_util.h"
#include "platform/os/process/process_info.h"

namespace zefra::platform {
namespace fs = std::filesystem;

namespace {

/// The fields of /proc/<pid>/stat after the program name (which may hold blanks and
/// parentheses, so it is skipped up to the last ')'): [0] is the state (field 3).
std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
  auto text = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  if (!text) return std::nullopt;
  const auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text->substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

}  // namespace

std::optional<std::string> process_start_time(pid_t pid) {
  auto fields = stat_fields(pid);
  // Field 22 (starttime, clock ticks after boot) is index 19 here.
  if (!fields || fields->size() < 20) return std::nullopt;
  return (*fields)[19];
}

std::optional<std::vector<std::string>> process_command_line(pid_t pid) {
  auto text = read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
  if (!text || text->empty()) return std::nullopt;
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find('\0', start);
    args.push_back(text->substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

std::string process_name(pid_t pid) {
  auto text = read_file(fs::path("/proc") / std::to_string(pid) / "comm");
  if (!text) return {};
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return *text;
}

std::vector<ProcessPlace> process_places() {
  std::vector<ProcessPlace> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    auto fields = stat_fields(pid);
    // [0] state, [1] parent, [2] process group, [3] session.
    if (!fields || fields->size() < 4) continue;
    out.push_back({pid, static_cast<pid_t>(std::stol((*fields)[1])),
                   static_cast<pid_t>(std::stol((*fields)[2])),
                   static_cast<pid_t>(std::stol((*fields)[3])), (*fields)[0] == "Z"});
  }
  return out;
}

}  // namespace zefra::platform
