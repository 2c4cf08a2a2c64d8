// Linux: a pidfd (5.3 and later). A macOS backend would register the pid with a kqueue
// (EVFILT_PROC, NOTE_EXIT) and poll the kqueue descriptor.

#include <sys/syscall.h>
#include <unistd.h>

#include "os/process/exit_watch.h"

namespace zefra::os::detail {

UniqueFd open_exit_watch(pid_t pid) {
#if defined(SYS_pidfd_open)
  // The descriptor is close-on-exec by the system call's own rule.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0U);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
#else
  (void)pid;
#endif
  return UniqueFd();
}

}  // namespace zefra::os::detail
