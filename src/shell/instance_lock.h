#pragma once
// One running instance per data folder. The first process to lock the file ".instance.lock"
// in the data folder is the instance; the lock belongs to the open file, so it goes away with
// the process however that ends (a hung instance that is killed frees it). The instance also
// listens on the local socket ".instance.sock" beside it, where a later launch asks it to
// bring its window to the front before that launch exits.

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "os/process/process.h"

namespace zefra {

inline constexpr std::string_view kInstanceLockFile = ".instance.lock";
inline constexpr std::string_view kInstanceSocket = ".instance.sock";

/// Held by the running instance. Owned by main; destroyed after the run loop ends, which
/// stops the listener, removes the socket and releases the lock.
class InstanceLock {
 public:
  InstanceLock(os::UniqueFd lock, os::UniqueFd listener, os::UniqueFd dir,
               std::filesystem::path socket_path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  /// Starts answering later launches: for each request `raise` runs on the listener thread
  /// and its result (the window was asked to come to the front) is sent back. Call once.
  std::expected<void, std::string> serve(std::function<bool()> raise);

 private:
  void serve_loop();
  os::UniqueFd lock_, listener_, dir_, wake_read_, wake_write_;
  std::filesystem::path socket_path_;
  std::function<bool()> raise_;
  std::thread thread_;
};

/// What a launch learns when another instance holds the lock.
struct OtherInstance {
  bool raised = false;  // the running instance confirmed it brings its window forward
  std::string detail;   // why not, when it did not
};

using InstanceClaim = std::variant<std::unique_ptr<InstanceLock>, OtherInstance>;

/// Takes an exclusive lock on the open file `fd` without waiting: 0, or -1 with errno set
/// (EWOULDBLOCK when another holds it). The shipped one is flock(2); tests pass their own to
/// see what a lock that cannot be judged (ENOLCK on a network folder, EIO) does.
using LockFileCall = int (*)(int fd);
int lock_file_exclusive(int fd);

/// Takes the lock of `data_dir` (created when missing) and starts listening, or, when another
/// process holds it, asks that one to raise its window (waiting a few seconds at most for
/// its answer). A lock file that was replaced or removed while it was being locked is opened
/// and locked again, so the lock held is always the file at the path. An error when the lock
/// cannot be judged (folder or file unusable, any lock error but "held by another").
std::expected<InstanceClaim, std::string> claim_instance(const std::filesystem::path& data_dir,
                                                         LockFileCall lock = lock_file_exclusive);

}  // namespace zefra
