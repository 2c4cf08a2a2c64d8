// The POSIX forms, for macOS and for Linux built with ZEFRA_POSIX_FALLBACKS: the descriptor
// is made first and its flags set right after (see posix_calls.h for why that is safe here).

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "os/posix_calls.h"

namespace zefra::os {
namespace fs = std::filesystem;

namespace {

bool set_cloexec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

bool set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Closes `fd` keeping the errno of the call that failed before.
UniqueFd fail_closing(UniqueFd fd) {
  const int err = errno;
  fd.reset();
  errno = err;
  return UniqueFd{};
}

int fail_closing(int fds[2]) {
  const int err = errno;
  ::close(fds[0]);
  ::close(fds[1]);
  errno = err;
  return -1;
}

// The private folder of links short_path_in makes: made on first use, removed at exit.
std::mutex g_links_mutex;
std::string g_links_dir;  // guarded by g_links_mutex
int g_next_link = 0;      // guarded by g_links_mutex

void remove_links_dir() {
  std::lock_guard lock(g_links_mutex);
  std::error_code ec;
  if (!g_links_dir.empty()) fs::remove_all(g_links_dir, ec);
}

// Past this many descriptors a close loop would take noticeable time; no process of the
// shell's opens that many.
constexpr rlim_t kMaxDescriptorScan = 65536;

}  // namespace

UniqueFd cloexec_socket(int domain, int type, bool nonblocking) {
  UniqueFd fd(::socket(domain, type, 0));
  if (!fd) return fd;
  if (!set_cloexec(fd.get()) || (nonblocking && !set_nonblocking(fd.get()))) {
    return fail_closing(std::move(fd));
  }
  return fd;
}

UniqueFd cloexec_accept(int listener) {
  UniqueFd fd(::accept(listener, nullptr, nullptr));
  if (!fd) return fd;
  if (!set_cloexec(fd.get())) return fail_closing(std::move(fd));
  return fd;
}

int cloexec_pipe(int fds[2]) {
  if (::pipe(fds) != 0) return -1;
  if (!set_cloexec(fds[0]) || !set_cloexec(fds[1])) return fail_closing(fds);
  return 0;
}

int cloexec_socketpair(int domain, int type, int fds[2]) {
  if (::socketpair(domain, type, 0, fds) != 0) return -1;
  if (!set_cloexec(fds[0]) || !set_cloexec(fds[1])) return fail_closing(fds);
  return 0;
}

ssize_t send_no_sigpipe(int fd, const void* data, std::size_t size) {
  // A SIGPIPE caused by this send goes to this thread: blocked here, it stays pending and is
  // taken back below, unless one was pending already (someone else's, left alone).
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t old_mask;
  (void)::pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigset_t pending;
  sigemptyset(&pending);
  (void)::sigpending(&pending);
  const bool pending_before = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = ::send(fd, data, size, 0);
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  if (n < 0 && err == EPIPE && !pending_before) {
    sigemptyset(&pending);
    (void)::sigpending(&pending);
    int sig = 0;
    if (sigismember(&pending, SIGPIPE) == 1) (void)::sigwait(&pipe_only, &sig);
  }
  (void)::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = err;
  return n;
}

UniqueFd open_folder_handle(const fs::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string short_path_in(const fs::path& dir, int, std::string_view name) {
  std::error_code ec;
  const fs::path target = fs::absolute(dir, ec);
  const std::string unchanged = (dir / name).string();
  if (ec) return unchanged;
  std::lock_guard lock(g_links_mutex);
  if (g_links_dir.empty()) {
    // Mode 0700: only this user can pass through the links.
    char pattern[] = "/tmp/zefra-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return unchanged;
    g_links_dir = pattern;
    std::atexit(remove_links_dir);
  }
  const fs::path link = fs::path(g_links_dir) / std::to_string(g_next_link++);
  if (::symlink(target.c_str(), link.c_str()) != 0) return unchanged;
  return (link / name).string();
}

void close_descriptors_from(int low) noexcept {
  rlimit limit{};
  rlim_t top = kMaxDescriptorScan;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    top = std::min(limit.rlim_cur, kMaxDescriptorScan);
  }
  for (rlim_t fd = static_cast<rlim_t>(low); fd < top; ++fd) (void)::close(static_cast<int>(fd));
}

}  // namespace zefra::os
