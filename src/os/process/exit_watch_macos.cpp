// macOS: a kqueue holding the pid's NOTE_EXIT. The kqueue's descriptor polls readable once the
// event is pending, and stays so (the event is never drained), which is what the loop wants:
// it looks at the child itself once told.

#include <fcntl.h>
#include <sys/event.h>
#include <sys/time.h>

#include "os/process/exit_watch.h"

namespace zefra::os::detail {

UniqueFd open_exit_watch(pid_t pid) {
  UniqueFd kq(::kqueue());
  if (!kq) return UniqueFd();
  // A kqueue is not inherited through fork; close-on-exec covers the spawn path as well.
  (void)::fcntl(kq.get(), F_SETFD, FD_CLOEXEC);
  struct kevent change {};
  EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_CLEAR, NOTE_EXIT, 0,
         nullptr);
  // Fails (ESRCH) for a child that has already ended: no watch, and the loop looks at the
  // child every few milliseconds instead, which sees the end at once.
  if (::kevent(kq.get(), &change, 1, nullptr, 0, nullptr) != 0) return UniqueFd();
  return kq;
}

}  // namespace zefra::os::detail
