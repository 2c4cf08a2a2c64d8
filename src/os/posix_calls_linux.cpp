// The Linux forms: each property is set by the call that makes the descriptor, so no other
// thread's fork ever sees it without close-on-exec.

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "os/posix_calls.h"

namespace zefra::os {

UniqueFd cloexec_socket(int domain, int type, bool nonblocking) {
  return UniqueFd(::socket(domain, type | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0));
}

UniqueFd cloexec_accept(int listener) {
  return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

int cloexec_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }

int cloexec_socketpair(int domain, int type, int fds[2]) {
  return ::socketpair(domain, type | SOCK_CLOEXEC, 0, fds);
}

ssize_t send_no_sigpipe(int fd, const void* data, std::size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL);
}

UniqueFd open_folder_handle(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

std::string short_path_in(const std::filesystem::path&, int dir_fd, std::string_view name) {
  return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + std::string(name);
}

void close_descriptors_from(int low) noexcept {
  // The raw system call: the library wrapper is not on the async-signal-safe list.
  (void)::syscall(SYS_close_range, static_cast<unsigned>(low), ~0U, 0U);
}

}  // namespace zefra::os
