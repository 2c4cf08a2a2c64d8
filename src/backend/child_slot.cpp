#include "backend/child_slot.h"

#include <utility>

namespace zefra {

void ChildSlot::store_after_first_start(platform::Process process) noexcept {
  std::lock_guard lock(mutex_);
  if (process_) {
    // A backend left by an earlier run: stopped, but not waited for, so the new run is not
    // held up by it. The kill is skipped when its end was already seen, so a reused pid is
    // never signalled.
    (void)process_->kill();
    process_.reset();
  }
  process_.emplace(std::move(process));
}

void ChildSlot::store_after_restart(platform::Process process) noexcept {
  std::lock_guard lock(mutex_);
  process_.reset();
  process_.emplace(std::move(process));
}

void ChildSlot::take_and_stop() noexcept {
  std::lock_guard lock(mutex_);
  std::optional<platform::Process> taken = std::exchange(process_, std::nullopt);
  if (!taken) return;
  (void)taken->kill();
  (void)taken->wait();
}

std::expected<std::optional<platform::ExitStatus>, std::string> ChildSlot::exit_check() noexcept {
  std::lock_guard lock(mutex_);
  if (!process_) return std::optional<platform::ExitStatus>{};
  return process_->try_wait();
}

std::expected<std::optional<platform::ExitStatus>, std::string>
ChildSlot::remove_if_ended() noexcept {
  std::lock_guard lock(mutex_);
  if (!process_) return std::optional<platform::ExitStatus>{};
  auto status = process_->try_wait();
  if (status && *status) process_.reset();
  return status;
}

bool ChildSlot::empty() noexcept {
  std::lock_guard lock(mutex_);
  return !process_.has_value();
}

std::optional<pid_t> ChildSlot::pid() noexcept {
  std::lock_guard lock(mutex_);
  if (!process_) return std::nullopt;
  return process_->pid();
}

}  // namespace zefra
