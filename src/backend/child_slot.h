#pragma once
// The backend slot: the one lock of the program and the process it guards. Every operation
// is done entirely under the lock; the lock is never held during a connection attempt or a
// sleep, and never together with anything else.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process.h"

namespace zefra {

class ChildSlot {
 public:
  /// Store after a first start: an earlier occupant is sent SIGKILL (unless its end was
  /// already observed) and released without waiting; then `process` is stored.
  void store_after_first_start(platform::Process process);
  /// Store after a restart: an earlier occupant is released without being stopped.
  void store_after_restart(platform::Process process);
  /// Take and stop: empties the slot; a held process is killed and reaped.
  void take_and_stop();
  /// Exit check: nullopt while running (or when empty), the status once ended. The process
  /// stays in the slot. An error when the check itself failed.
  std::expected<std::optional<platform::ExitStatus>, std::string> exit_check();
  /// The supervisor's check: like exit_check, but an ended process is taken out and released.
  std::expected<std::optional<platform::ExitStatus>, std::string> remove_if_ended();
  bool empty();
  /// Test and diagnostics: the pid held, if any.
  std::optional<pid_t> pid();

 private:
  std::mutex mutex_;
  std::optional<platform::Process> process_;
};

/// The managed state created once by main.
struct BackendChild {
  std::shared_ptr<ChildSlot> child = std::make_shared<ChildSlot>();
  std::shared_ptr<std::atomic<bool>> shutting_down = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zefra
