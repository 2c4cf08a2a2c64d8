#include "backend/child_slot.h"

#include <utility>

namespace zefra {

void ChildSlot::replace(os::Process process, BackendRecord record) noexcept {
  std::optional<Occupant> earlier;
  {
    std::lock_guard lock(mutex_);
    earlier = std::exchange(occupant_, Occupant{std::move(record), std::move(process)});
  }
  // A backend left by an earlier run: stopped and reaped (the handle does both as it goes),
  // outside the lock so nobody waits on it. The kill is skipped when its end was already
  // seen (then it is reaped already), so a reused pid is never signalled.
  earlier.reset();
}

void ChildSlot::store_after_first_start(os::Process process, BackendRecord record) noexcept {
  replace(std::move(process), std::move(record));
}

void ChildSlot::store_after_restart(os::Process process, BackendRecord record) noexcept {
  replace(std::move(process), std::move(record));
}

void ChildSlot::take_and_stop() noexcept {
  std::lock_guard lock(mutex_);
  std::optional<Occupant> taken = std::exchange(occupant_, std::nullopt);
  if (!taken) return;
  (void)taken->process.kill();
  (void)taken->process.wait(os::Leftovers::Kill);
}

std::expected<std::optional<os::ExitStatus>, std::string> ChildSlot::exit_check() noexcept {
  std::lock_guard lock(mutex_);
  if (!occupant_) return std::optional<os::ExitStatus>{};
  // A backend that ended takes its jobs (an FFmpeg run it started) with it.
  return occupant_->process.try_wait(os::Leftovers::Kill);
}

std::expected<std::optional<os::ExitStatus>, std::string> ChildSlot::remove_if_ended(
    const std::function<bool()>& still_current) noexcept {
  std::optional<Occupant> ended;
  std::expected<std::optional<os::ExitStatus>, std::string> status;
  {
    std::lock_guard lock(mutex_);
    if (!occupant_ || (still_current && !still_current()))
      return std::optional<os::ExitStatus>{};
    status = occupant_->process.try_wait(os::Leftovers::Kill);
    if (status && *status) ended = std::exchange(occupant_, std::nullopt);
  }
  // Reaped already; released outside the lock, where its output reader is joined after it
  // has read the backend's last lines.
  ended.reset();
  return status;
}

bool ChildSlot::empty() noexcept {
  std::lock_guard lock(mutex_);
  return !occupant_.has_value();
}

std::optional<pid_t> ChildSlot::pid() noexcept {
  std::lock_guard lock(mutex_);
  if (!occupant_) return std::nullopt;
  return occupant_->process.pid();
}

}  // namespace zefra
