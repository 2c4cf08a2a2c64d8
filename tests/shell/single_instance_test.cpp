// Claiming the data folder for this launch, from the lock call to the launch's decision: the
// lock held is always the file at the lock's path (one swapped under the lock is locked again),
// and a lock that cannot be judged stops the launch with a message instead of letting it run
// unguarded beside another instance.

#include "shell/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/fs_util.h"
#include "support/scratch.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

// The data folder of the running case: the lock calls below are plain function pointers.
fs::path g_lock_data;
int g_lock_calls = 0;

fs::path instance_lock_path() { return g_lock_data / kInstanceLockFile; }

int lock_then_replace(int fd) {
  const int rc = lock_file_exclusive(fd);
  if (rc == 0 && g_lock_calls++ == 0) {
    // A cleanup tool (or another launch) puts a new file in its place right after the lock.
    (void)write_file(g_lock_data / "fresh.lock", "");
    fs::rename(g_lock_data / "fresh.lock", instance_lock_path());
  }
  return rc;
}

int lock_then_remove(int fd) {
  const int rc = lock_file_exclusive(fd);
  if (rc == 0 && g_lock_calls++ == 0) fs::remove(instance_lock_path());
  return rc;
}

int lock_fails_enolck(int) {
  errno = ENOLCK;
  return -1;
}

int lock_fails_eio(int) {
  errno = EIO;
  return -1;
}

/// True when the file now at the lock's path is locked by somebody else.
bool path_file_is_locked() {
  const int fd = ::open(instance_lock_path().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

TEST(SingleInstance, TheLockHeldIsTheFileAtItsPathAndAnUnjudgedLockStopsTheLaunch) {
  struct Case {
    const char* name;
    LockFileCall lock;
    bool instance;            // this launch becomes the instance
    const char* error_text;   // in the message when it does not
  };
  const Case cases[] = {
      {"an ordinary lock", lock_file_exclusive, true, nullptr},
      {"the lock file replaced right after locking", lock_then_replace, true, nullptr},
      {"the lock file removed right after locking", lock_then_remove, true, nullptr},
      {"no locks available (a network folder)", lock_fails_enolck, false,
       "No locks available"},
      {"an input/output error", lock_fails_eio, false, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    g_lock_data = tmp / "data";
    g_lock_calls = 0;

    InstanceDecision d =
        decide_from_claim(claim_instance(g_lock_data, c.lock), g_lock_data, [] { return true; });

    if (c.instance) {
      EXPECT_TRUE(d.guard != nullptr);
      EXPECT_FALSE(d.exit_code.has_value());
      EXPECT_EQ(d.message, "");
      EXPECT_TRUE(path_file_is_locked()) << "the lock held is not the file at the lock's path";
    } else {
      EXPECT_TRUE(d.guard == nullptr);
      EXPECT_EQ(d.exit_code, 1) << "a launch whose lock cannot be judged must not run";
      EXPECT_NE(d.message.find("cannot tell whether it is already running for " +
                               g_lock_data.string()),
                std::string::npos)
          << d.message;
      EXPECT_NE(d.message.find(c.error_text), std::string::npos) << d.message;
      EXPECT_FALSE(path_file_is_locked());
    }
  }
}

}  // namespace
}  // namespace zefra
