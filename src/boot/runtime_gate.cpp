#include "boot/runtime_gate.h"

namespace zefra {

bool RuntimeGate::enter_run() {
  std::lock_guard lock(mutex_);
  if (repairing_) return false;
  ++runs_;
  return true;
}

void RuntimeGate::leave_run() {
  {
    std::lock_guard lock(mutex_);
    --runs_;
  }
  runs_ended_.notify_all();
}

bool RuntimeGate::try_begin_repair() {
  std::lock_guard lock(mutex_);
  if (repairing_) return false;
  repairing_ = true;
  return true;
}

bool RuntimeGate::runs_running() {
  std::lock_guard lock(mutex_);
  return runs_ > 0;
}

void RuntimeGate::wait_for_runs_to_end() {
  std::unique_lock lock(mutex_);
  runs_ended_.wait(lock, [this] { return runs_ == 0; });
}

void RuntimeGate::end_repair() {
  std::lock_guard lock(mutex_);
  repairing_ = false;
}

}  // namespace zefra
