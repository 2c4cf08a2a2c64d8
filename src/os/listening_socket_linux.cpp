// Linux: the listening sockets and their inodes come from /proc/net/tcp and tcp6, the
// descriptors of each process from /proc/<pid>/fd ("socket:[inode]"). A macOS backend would
// walk the tree's descriptors with proc_pidinfo(PROC_PIDLISTFDS) and read each socket with
// proc_pidfdinfo(PROC_PIDFDSOCKETINFO), comparing the local port and the TCP state
// (TSI_S_LISTEN).

#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "os/listening_socket.h"
#include "os/process/process_info.h"

namespace zefra::os {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListenState = "0A";

/// Inodes of the sockets listening on `port`, from one of the /proc/net tables.
void listening_inodes(const char* table, std::uint16_t port, std::set<std::string>& out) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    if (state != kListenState) continue;
    const auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    unsigned long local_port = 0;
    const std::string_view hex = std::string_view(local).substr(colon + 1);
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), local_port, 16);
    if (ec != std::errc() || end != hex.data() + hex.size() || local_port != port) continue;
    if (inode != "0") out.insert(inode);
  }
}

std::set<std::string> listening_inodes(std::uint16_t port) {
  std::set<std::string> inodes;
  listening_inodes("/proc/net/tcp", port, inodes);
  listening_inodes("/proc/net/tcp6", port, inodes);
  return inodes;
}

bool holds_any(pid_t pid, const std::set<std::string>& inodes) {
  std::error_code ec;
  for (const auto& fd :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(fd.path(), link_ec).string();
    if (link_ec || !target.starts_with("socket:[")) continue;
    if (inodes.contains(target.substr(8, target.size() - 9))) return true;
  }
  return false;
}

}  // namespace

PortListener port_listener(std::uint16_t port, std::optional<pid_t> root) {
  const auto inodes = listening_inodes(port);
  if (inodes.empty()) return PortListener::None;
  if (!root) return PortListener::Foreign;
  // The backend itself holds its socket in the usual case: that answer comes without walking
  // every process on the machine, which costs a few milliseconds on the way to the studio.
  if (holds_any(*root, inodes)) return PortListener::InTree;
  for (pid_t pid : process_tree(*root)) {
    if (holds_any(pid, inodes)) return PortListener::InTree;
  }
  return PortListener::Foreign;
}

std::string port_holder(std::uint16_t port) {
  const auto inodes = listening_inodes(port);
  if (inodes.empty()) return {};
  for (const pid_t pid : process_ids()) {
    // Processes of other users hide their descriptors; they are simply not found.
    if (holds_any(pid, inodes)) {
      std::string who = process_name(pid);
      return (who.empty() ? std::string("pid ") : who + " (pid ") + std::to_string(pid) +
             (who.empty() ? "" : ")");
    }
  }
  return {};
}

}  // namespace zefra::os
