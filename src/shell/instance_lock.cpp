// flock(2) on the lock file and a Unix socket whose peer's user is checked; the calls that
// differ between systems (the peer's user, a socket path short enough for an address) are in
// posix_calls.h.
#include "shell/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "common/fs_util.h"
#include "os/peer_uid.h"
#include "os/posix_calls.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kRequest = "raise\n";
constexpr std::string_view kRaised = "raised\n";
constexpr std::string_view kNotRaised = "not-raised\n";
// How long a later launch waits for the running instance to take its call and answer.
constexpr auto kConnectPatience = 3s;
constexpr auto kAnswerPatience = 5s;
// How long the running instance waits for a caller's request.
constexpr int kRequestPatienceMs = 2000;

// The socket's address: its path in the data folder, or, when that is too long for a socket
// address, the same file reached through the open folder descriptor.
std::expected<sockaddr_un, std::string> socket_address(const fs::path& dir, int dir_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / kInstanceSocket).string();
  if (path.size() >= sizeof addr.sun_path) {
    path = os::short_path_in(dir, dir_fd, kInstanceSocket);
  }
  if (path.size() >= sizeof addr.sun_path) {
    return std::unexpected(std::string("the socket address is too long"));
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = os::send_no_sigpipe(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one short line, giving up at the deadline.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char buf[64];
  while (line.find('\n') == std::string::npos && line.size() < 256) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  return line;
}

bool same_user(int conn) {
  const auto uid = os::peer_uid(conn);
  return uid && *uid == ::getuid();
}

OtherInstance ask_to_raise(const fs::path& dir, int dir_fd) {
  auto addr = socket_address(dir, dir_fd);
  if (!addr) return {false, addr.error()};
  // The running instance may have taken the lock a moment ago and not listen yet.
  const auto connect_until = std::chrono::steady_clock::now() + kConnectPatience;
  std::string last_error;
  for (;;) {
    os::UniqueFd conn = os::cloexec_socket(AF_UNIX, SOCK_STREAM);
    if (!conn) return {false, os_error_text(errno)};
    if (::connect(conn.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      if (!write_all(conn.get(), kRequest)) return {false, "the request could not be sent"};
      const std::string answer =
          read_line(conn.get(), std::chrono::steady_clock::now() + kAnswerPatience);
      if (answer == kRaised) return {true, {}};
      if (answer == kNotRaised) return {false, "it could not show its window"};
      return {false, "it did not answer"};
    }
    last_error = os_error_text(errno);
    if (std::chrono::steady_clock::now() >= connect_until) break;
    std::this_thread::sleep_for(100ms);
  }
  return {false, "it cannot be reached (" + last_error + ")"};
}

// How often a lock file swapped under the lock is opened again before giving up.
constexpr int kLockAttempts = 10;

/// The lock on the file that is at ".instance.lock" now, or nullopt when another process
/// holds it. Between the open and the lock the file can be removed or replaced (a cleanup
/// tool, a second launch after one): a lock on a file no longer at the path guards nothing, so
/// the file is opened and locked again.
std::expected<std::optional<os::UniqueFd>, std::string> lock_current_file(int dir_fd,
                                                                      LockFileCall lock) {
  const std::string name(kInstanceLockFile);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // Close-on-exec: a backend that outlived the shell must not keep the lock.
    os::UniqueFd fd(
        ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected("cannot open the instance lock: " + os_error_text(errno));
    int rc;
    do {
      rc = lock(fd.get());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      if (errno == EWOULDBLOCK) return std::optional<os::UniqueFd>{};
      return std::unexpected("cannot take the instance lock: " + os_error_text(errno));
    }
    struct stat held {}, at_path {};
    if (::fstat(fd.get(), &held) != 0) {
      return std::unexpected("cannot check the instance lock: " + os_error_text(errno));
    }
    if (::fstatat(dir_fd, name.c_str(), &at_path, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed under us: take a fresh one
      return std::unexpected("cannot check the instance lock: " + os_error_text(errno));
    }
    if (held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino) {
      return std::optional<os::UniqueFd>(std::move(fd));
    }
  }
  return std::unexpected(std::string("the instance lock keeps being replaced"));
}

}  // namespace

int lock_file_exclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }

InstanceLock::InstanceLock(os::UniqueFd lock, os::UniqueFd listener, os::UniqueFd dir,
                           fs::path socket_path)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      dir_(std::move(dir)),
      socket_path_(std::move(socket_path)) {}

InstanceLock::~InstanceLock() {
  if (thread_.joinable()) {
    if (wake_write_) (void)!::write(wake_write_.get(), "x", 1);
    thread_.join();
  }
  // Removed while the lock is still held, so it never removes a successor's socket.
  std::error_code ec;
  fs::remove(socket_path_, ec);
}

std::expected<void, std::string> InstanceLock::serve(std::function<bool()> raise) {
  int fds[2];
  if (os::cloexec_pipe(fds) != 0) return std::unexpected(os_error_text(errno));
  wake_read_.reset(fds[0]);
  wake_write_.reset(fds[1]);
  raise_ = std::move(raise);
  try {
    thread_ = std::thread([this] { serve_loop(); });
  } catch (const std::system_error& e) {
    return std::unexpected(os_error_text(e.code()));
  }
  return {};
}

void InstanceLock::serve_loop() {
  for (;;) {
    pollfd p[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents != 0)) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    os::UniqueFd conn = os::cloexec_accept(listener_.get());
    if (!conn) continue;
    // Only the same user's launches may ask; anyone else is ignored.
    if (!same_user(conn.get())) continue;
    const std::string request =
        read_line(conn.get(),
                  std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestPatienceMs));
    if (request != kRequest) continue;
    const bool raised = raise_ && raise_();
    (void)write_all(conn.get(), raised ? kRaised : kNotRaised);
  }
}

std::expected<InstanceClaim, std::string> claim_instance(const fs::path& data_dir,
                                                         LockFileCall lock_call) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected("cannot make the data folder: " + os_error_text(ec));
  os::UniqueFd dir = os::open_folder_handle(data_dir);
  if (!dir) return std::unexpected("cannot open the data folder: " + os_error_text(errno));
  auto locked = lock_current_file(dir.get(), lock_call);
  if (!locked) return std::unexpected(locked.error());
  if (!*locked) return InstanceClaim{ask_to_raise(data_dir, dir.get())};
  os::UniqueFd lock = std::move(**locked);

  auto addr = socket_address(data_dir, dir.get());
  if (!addr) return std::unexpected(addr.error());
  // Whatever socket file is there belongs to an instance that has ended: we hold the lock.
  const fs::path socket_path = data_dir / kInstanceSocket;
  fs::remove(socket_path, ec);
  os::UniqueFd listener = os::cloexec_socket(AF_UNIX, SOCK_STREAM);
  if (!listener)
    return std::unexpected("cannot listen for later launches: " + os_error_text(errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    return std::unexpected("cannot listen for later launches: " + os_error_text(errno));
  }
  // Later launches are the same user's: nobody else may even knock (the folder is private
  // too; this holds should it ever be opened).
  (void)::chmod(socket_path.c_str(), 0600);
  return InstanceClaim{std::make_unique<InstanceLock>(std::move(lock), std::move(listener),
                                                      std::move(dir), socket_path)};
}

}  // namespace zefra
