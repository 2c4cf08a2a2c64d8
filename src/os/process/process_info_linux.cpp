// Linux: everything comes from /proc. A macOS backend would use libproc instead:
// proc_pidinfo(PROC_PIDTBSDINFO) for the start time (pbi_start_tvsec/usec), the parent
// (pbi_ppid) and the name (pbi_comm), sysctl KERN_PROCARGS2 for the argument vector, and
// proc_listchildpids to walk the tree.

#include <filesystem>

#include "common/fs_util.h"
#include "os/process/proc_stat.h"
#include "os/process/process_info.h"

namespace zefra::os {
namespace fs = std::filesystem;

namespace {

std::optional<std::vector<std::string>> stat_fields_of(pid_t pid) {
  auto text = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  if (!text) return std::nullopt;
  return stat_fields(*text);
}

}  // namespace

std::optional<std::string> process_start_time(pid_t pid) {
  auto fields = stat_fields_of(pid);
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

std::vector<pid_t> process_ids() {
  std::vector<pid_t> pids;
  std::error_code ec;
  // Every folder of /proc named by a number is a process (the rest are the kernel's tables).
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    if (const auto pid = parse_pid(entry.path().filename().string())) pids.push_back(*pid);
  }
  return pids;
}

std::vector<ProcessPlace> process_places() {
  std::vector<ProcessPlace> out;
  for (const pid_t pid : process_ids()) {
    auto text = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    if (!text) continue;
    if (auto place = place_from_stat(pid, *text)) out.push_back(*place);
  }
  return out;
}

}  // namespace zefra::os
