#include "backend/wait_for_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "os/listening_socket.h"
#include "os/posix_calls.h"
#include "os/process/process.h"

namespace zefra {

namespace {

// Loopback answers a connect at once or refuses it; this only bounds a listener that has
// stopped accepting.
constexpr std::chrono::milliseconds kConnectLimit{500};

/// One connect to 127.0.0.1:port, given at most `limit`; the connection is closed at once.
/// Never a plain blocking connect: a listener that stops accepting fills its queue, after
/// which the kernel drops our SYNs and a blocking connect retries them for about two
/// minutes, far past the wait's own deadline.
bool accepts_connection(std::uint16_t port, std::chrono::milliseconds limit) {
  os::UniqueFd fd = os::cloexec_socket(AF_INET, SOCK_STREAM, /*nonblocking=*/true);
  if (!fd) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) return false;
  pollfd p{fd.get(), POLLOUT, 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(limit.count(), 0)));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  int error = 0;
  socklen_t len = sizeof error;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

// A flood of output lines must not become a flood of connection attempts.
constexpr auto kMinAttemptGap = std::chrono::milliseconds(2);

/// Until the next poll, an earlier ring of the bell, or the deadline, whichever comes first.
void sleep_until_next_attempt(ReadinessBell* bell, std::chrono::steady_clock::time_point attempt,
                              std::chrono::milliseconds poll,
                              std::chrono::steady_clock::time_point deadline) {
  const auto next_poll = std::min(attempt + poll, deadline);
  if (bell == nullptr || !bell->wait_until(next_poll)) {
    std::this_thread::sleep_until(next_poll);
    return;
  }
  std::this_thread::sleep_until(std::min(attempt + kMinAttemptGap, next_poll));
}

}  // namespace

std::expected<void, report::Failure> wait_for_backend(ChildSlot& slot, std::uint16_t port,
                                                  std::chrono::seconds timeout,
                                                  std::chrono::milliseconds poll,
                                                  ReadinessBell* bell) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto attempt = std::chrono::steady_clock::now();
    if (attempt >= deadline) {
      return std::unexpected(report::fail("Timed out waiting for local backend server to start."));
    }
    // A connection proves only that somebody listens. It counts when the listener is the
    // backend in the slot or a process it started; another program that took the port is
    // never the studio, and an empty slot (taken by someone else) has no backend to be ready.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (accepts_connection(port, std::min<std::chrono::milliseconds>(left, kConnectLimit)) &&
        os::port_listener(port, slot.pid()) == os::PortListener::InTree) {
      return {};
    }
    // A failed check is no verdict.
    if (auto status = slot.exit_check(); status && *status) {
      return std::unexpected(report::fail("Backend server exited early (" +
                                          (*status)->to_string() + "). Check log above."));
    }
    sleep_until_next_attempt(bell, attempt, poll, deadline);
  }
}

}  // namespace zefra
