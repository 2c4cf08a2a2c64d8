#pragma once
// The backend slot: the one lock of the program and the process it guards. Every operation
// is done entirely under the lock; the lock is never held during a connection attempt or a
// sleep, and never together with anything else.
//
// A failure while the lock is held. Nothing inside an operation throws: signalling and
// reaping report their errors by value, and each operation ignores them (or returns them, for
// the exit checks) and still finishes its own steps, so the slot always ends an operation
// either holding one process or empty, and the lock is released on every path. A thread
// cannot end abnormally while holding the lock without ending the whole program (an escaping
// exception in a noexcept function or a fatal signal takes the process down), so there is no
// "broken lock" state for a later user to find: every user may always lock the slot and act.
// What a failed step leaves behind:
//   - a failed exit check keeps the process in the slot, unchanged, for the next check;
//   - a failed signal or wait in a store or a take-and-stop still empties or replaces the
//     slot as that operation promises; the handle is released (its pipes closed).
// A process leaving the slot is stopped (its whole group) and reaped, its output reader
// joined, and its record file removed; for a replacement and for an ended process taken out
// by the supervisor that happens after the lock is released.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/backend_record.h"
#include "os/process/process.h"

namespace zefra {

/// Shared by the boot threads, the update supervisors, the readiness waits and the exit
/// handler; every member is safe to call from any thread. Owns the process it holds: a
/// process put in belongs to the slot, one taken out belongs to the taker.
class ChildSlot {
 public:
  /// Store after a first start: `process` (with its record, removed when it leaves the slot)
  /// replaces any earlier occupant, which is then sent SIGKILL (unless its end was already
  /// observed) and reaped outside the lock.
  void store_after_first_start(os::Process process, BackendRecord record = {}) noexcept;
  /// Store after a restart: the same. The slot is normally empty then; an occupant stored
  /// by an overlapping run in the meantime is stopped rather than left running unowned.
  void store_after_restart(os::Process process, BackendRecord record = {}) noexcept;
  /// Take and stop: empties the slot; a held process is killed and reaped. Holds the lock
  /// until the process has ended.
  void take_and_stop() noexcept;
  /// Exit check: nullopt while running (or when empty), the status once ended. The process
  /// stays in the slot. An error when the check itself failed.
  std::expected<std::optional<os::ExitStatus>, std::string> exit_check() noexcept;
  /// The supervisor's check: like exit_check, but an ended process is taken out and released.
  /// `still_current` is asked under the slot's lock: when it says no (the supervisor's boot
  /// run has been followed by another), nothing is looked at or taken, as for an empty slot.
  std::expected<std::optional<os::ExitStatus>, std::string> remove_if_ended(
      const std::function<bool()>& still_current = nullptr) noexcept;
  bool empty() noexcept;
  /// Test and diagnostics: the pid held, if any.
  std::optional<pid_t> pid() noexcept;

 private:
  struct Occupant {
    BackendRecord record;  // declared first: removed after the process has been reaped
    os::Process process;
  };
  void replace(os::Process process, BackendRecord record) noexcept;

  std::mutex mutex_;
  std::optional<Occupant> occupant_;
};

/// The backend state the shell creates once and hands to every boot run (see boot/boot_context.h).
struct BackendChild {
  std::shared_ptr<ChildSlot> child = std::make_shared<ChildSlot>();
  std::shared_ptr<std::atomic<bool>> shutting_down = std::make_shared<std::atomic<bool>>(false);
  /// The number of the newest boot run. A run counts itself in before it touches the slot, and
  /// the supervisor an earlier run started then retires: the new run's backend is its own.
  std::shared_ptr<std::atomic<std::uint64_t>> boot_runs =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace zefra
