#include "backend/test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "os/posix_calls.h"
#include "support/bounded_child.h"

namespace zefra::testing {

os::Process start_fake(const Knobs& knobs) {
  os::Command command;
  command.program = ZEFRA_FAKE_BACKEND;
  command.env_set = knobs;
  command.stdin_mode = os::Stdio::Null;
  command.stdout_mode = os::Stdio::Null;
  command.stderr_mode = os::Stdio::Null;
  auto process = spawn_in_group(command);
  if (!process) throw std::runtime_error("cannot start the fake backend: " + process.error());
  return std::move(*process);
}

void write_fake_settings(const std::filesystem::path& dir, const Knobs& knobs) {
  std::ofstream out(dir / "fake_backend.env");
  for (const auto& [key, value] : knobs) out << key << '=' << value << '\n';
}

Listener::Listener(std::uint16_t port) {
  fd_ = os::cloexec_socket(AF_INET, SOCK_STREAM).release();
  const int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on the loopback port");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

bool Listener::has_pending_connection() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

int raw_wait(pid_t pid, int flags) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, flags);
    if (r == pid) return status;
    if (r == 0) return -EAGAIN;
    if (errno != EINTR) return -errno;
  }
}

int reap_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const int status = raw_wait(pid, WNOHANG);
    if (status != -EAGAIN) return status;
    ::usleep(5000);
  }
  ::kill(pid, SIGKILL);
  raw_wait(pid);
  return -ETIMEDOUT;
}

bool still_running(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT: look without reaping, so the owner's own wait still works.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == 0;
}

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

}  // namespace zefra::testing
