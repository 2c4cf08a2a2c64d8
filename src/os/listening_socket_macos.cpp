// macOS: the descriptors of each process come from proc_pidinfo(PROC_PIDLISTFDS), and each
// socket's kind, TCP state and local port from proc_pidfdinfo(PROC_PIDFDSOCKETINFO). The
// system has no table of listening sockets to start from, so the process tree is walked
// first; the descriptors of other users' processes cannot be read.

#include <arpa/inet.h>
#include <libproc.h>
#include <netinet/in.h>
#include <sys/proc_info.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/listening_socket.h"
#include "os/posix_calls.h"
#include "os/process/process_info.h"

namespace zefra::os {
namespace {

// launchd: every other process descends from it.
constexpr pid_t kFirstProcess = 1;

bool listens_on(pid_t pid, int fd, std::uint16_t port) {
  socket_fdinfo info{};
  const int n = ::proc_pidfdinfo(pid, fd, PROC_PIDFDSOCKETINFO, &info, sizeof info);
  if (n != static_cast<int>(sizeof info)) return false;
  const socket_info& so = info.psi;
  if (so.soi_kind != SOCKINFO_TCP) return false;
  if (so.soi_family != AF_INET && so.soi_family != AF_INET6) return false;
  const tcp_sockinfo& tcp = so.soi_proto.pri_tcp;
  return tcp.tcpsi_state == TSI_S_LISTEN &&
         ntohs(static_cast<std::uint16_t>(tcp.tcpsi_ini.insi_lport)) == port;
}

bool holds_listener(pid_t pid, std::uint16_t port) {
  const int bytes = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
  if (bytes <= 0) return false;
  // Room for descriptors opened between the two calls.
  std::vector<proc_fdinfo> fds(static_cast<std::size_t>(bytes) / sizeof(proc_fdinfo) + 16);
  const int got = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, fds.data(),
                                 static_cast<int>(fds.size() * sizeof(proc_fdinfo)));
  if (got <= 0) return false;
  fds.resize(static_cast<std::size_t>(got) / sizeof(proc_fdinfo));
  for (const proc_fdinfo& fd : fds) {
    if (fd.proc_fdtype == PROX_FDTYPE_SOCKET && listens_on(pid, fd.proc_fd, port)) return true;
  }
  return false;
}

std::optional<pid_t> visible_holder(std::uint16_t port) {
  for (pid_t pid : process_tree(kFirstProcess)) {
    if (holds_listener(pid, port)) return pid;
  }
  return std::nullopt;
}

/// Whether anything accepts connections on the loopback port: a listener whose process is
/// hidden from us still answers.
bool loopback_answers(std::uint16_t port) {
  for (int family : {AF_INET, AF_INET6}) {
    UniqueFd s = cloexec_socket(family, SOCK_STREAM);
    if (!s) continue;
    int rc = -1;
    if (family == AF_INET) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = ::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr = in6addr_loopback;
      rc = ::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    if (rc == 0) return true;
  }
  return false;
}

}  // namespace

PortListener port_listener(std::uint16_t port, std::optional<pid_t> root) {
  if (root) {
    // The backend itself holds its socket in the usual case: no walk of every process.
    if (holds_listener(*root, port)) return PortListener::InTree;
    for (pid_t pid : process_tree(*root)) {
      if (holds_listener(pid, port)) return PortListener::InTree;
    }
  }
  if (visible_holder(port) || loopback_answers(port)) return PortListener::Foreign;
  return PortListener::None;
}

std::string port_holder(std::uint16_t port) {
  const auto pid = visible_holder(port);
  if (!pid) return {};
  const std::string who = process_name(*pid);
  if (who.empty()) return "pid " + std::to_string(*pid);
  return who + " (pid " + std::to_string(*pid) + ")";
}

}  // namespace zefra::os
