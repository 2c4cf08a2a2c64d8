// macOS: libproc and sysctl. proc_pidinfo(PROC_PIDTBSDINFO) gives the start time, the parent,
// the state and the name; sysctl KERN_PROCARGS2 the argument vector (parsed in procargs.cpp).
// Processes of other users answer nothing; they count as gone.

#include <libproc.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "os/process/procargs.h"
#include "os/process/process_info.h"

namespace zefra::os {
namespace {

std::optional<proc_bsdinfo> bsd_info(pid_t pid) {
  proc_bsdinfo info{};
  const int n = ::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info);
  if (n != static_cast<int>(sizeof info)) return std::nullopt;
  return info;
}

}  // namespace

std::optional<std::string> process_start_time(pid_t pid) {
  auto info = bsd_info(pid);
  if (!info) return std::nullopt;
  return std::to_string(info->pbi_start_tvsec) + "." + std::to_string(info->pbi_start_tvusec);
}

std::optional<std::vector<std::string>> process_command_line(pid_t pid) {
  auto info = bsd_info(pid);
  if (!info || info->pbi_status == SZOMB) return std::nullopt;
  int arg_max = 0;
  std::size_t size = sizeof arg_max;
  int max_mib[] = {CTL_KERN, KERN_ARGMAX};
  if (::sysctl(max_mib, 2, &arg_max, &size, nullptr, 0) != 0 || arg_max <= 0) return std::nullopt;
  std::vector<char> buffer(static_cast<std::size_t>(arg_max));
  size = buffer.size();
  int mib[] = {CTL_KERN, KERN_PROCARGS2, static_cast<int>(pid)};
  if (::sysctl(mib, 3, buffer.data(), &size, nullptr, 0) != 0) return std::nullopt;
  auto args = parse_procargs2(std::span<const char>(buffer.data(), size));
  if (!args || args->empty()) return std::nullopt;
  return args;
}

std::string process_name(pid_t pid) {
  auto info = bsd_info(pid);
  if (!info) return {};
  // pbi_name holds the longer name when the system kept one; pbi_comm is cut at 16 bytes.
  if (info->pbi_name[0] != '\0') {
    return std::string(info->pbi_name, ::strnlen(info->pbi_name, sizeof info->pbi_name));
  }
  return std::string(info->pbi_comm, ::strnlen(info->pbi_comm, sizeof info->pbi_comm));
}

std::vector<pid_t> process_ids() {
  // The list may grow between the two calls: room for some more. Both calls answer a count of
  // pids, not of bytes.
  const int count = ::proc_listallpids(nullptr, 0);
  if (count <= 0) return {};
  std::vector<pid_t> pids(static_cast<std::size_t>(count) + 64);
  const int n = ::proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  if (n <= 0) return {};
  pids.resize(std::min(pids.size(), static_cast<std::size_t>(n)));
  return pids;
}

std::vector<ProcessPlace> process_places() {
  std::vector<ProcessPlace> out;
  for (const pid_t pid : process_ids()) {
    auto info = bsd_info(pid);
    if (!info) continue;
    // The session is not in the BSD information; getsid answers it for any process.
    const pid_t session = ::getsid(pid);
    out.push_back({pid, static_cast<pid_t>(info->pbi_ppid), static_cast<pid_t>(info->pbi_pgid),
                   session < 0 ? 0 : session, info->pbi_status == SZOMB});
  }
  return out;
}

}  // namespace zefra::os
