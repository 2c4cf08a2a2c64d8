#pragma once
// Helpers shared by the backend tests: the fake backend as a child, a
// loopback listener and a raw reap.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/process/process.h"
#include "support/scratch.h"

namespace zefra::testing {

using Knobs = std::vector<std::pair<std::string, std::string>>;

/// Starts the fake backend directly (not through the launch) with the given settings in its
/// environment; standard streams go to the null device.
os::Process start_fake(const Knobs& knobs);

/// Writes `knobs` as the fake backend's settings file in `dir`.
void write_fake_settings(const std::filesystem::path& dir, const Knobs& knobs);

/// A TCP socket listening on 127.0.0.1:port (port 0: any), never accepting.
class Listener {
 public:
  explicit Listener(std::uint16_t port = 0);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t port() const { return port_; }
  /// True when a connection is waiting to be accepted.
  bool has_pending_connection() const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

/// waitpid(pid, flags) outside any Process handle: the raw status, or -errno.
int raw_wait(pid_t pid, int flags = 0);

/// Reaps `pid`, waiting at most `limit`: its raw status, -errno, or -ETIMEDOUT after which the
/// process is killed and reaped so a failing test leaves nothing behind.
int reap_within(pid_t pid, std::chrono::milliseconds limit);

/// True while `pid` has neither ended nor been reaped.
bool still_running(pid_t pid);

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start);

}  // namespace zefra::testing
