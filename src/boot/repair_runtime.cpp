#include "boot/repair_runtime.h"

#include <system_error>
#include <thread>

#include "backend/child_slot.h"
#include "common/fs_util.h"
#include "common/settings.h"
#include "shell/boot_event.h"

namespace zefra {
namespace fs = std::filesystem;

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

BootRunScope::BootRunScope(const platform::AppHandle& app) : gate_(app.state<RuntimeGate>()) {
  if (gate_) admitted_ = gate_->enter_run();
}

BootRunScope::~BootRunScope() {
  if (gate_ && admitted_) gate_->leave_run();
}

std::expected<void, std::string> remove_private_runtime(const fs::path& data_dir) {
  // fs::remove and fs::remove_all take a symbolic link itself away, not what it points to.
  std::error_code ec;
  for (std::string_view name : {settings::kReadyMarker, settings::kInstalledReqs}) {
    fs::remove(data_dir / name, ec);
    if (ec) {
      return std::unexpected("could not remove " + (data_dir / name).string() + ": " +
                             os_error_text(ec));
    }
  }
  fs::remove_all(data_dir / settings::kVenvDir, ec);
  if (ec) {
    return std::unexpected("could not remove " + (data_dir / settings::kVenvDir).string() + ": " +
                           os_error_text(ec));
  }
  return {};
}

namespace {

std::expected<void, std::string> repair(const platform::AppHandle& app, RuntimeGate& gate) {
  emit_step(app, 0, "Repairing local AI runtime...");
  // A run still installing into the environment must not have it pulled away underneath.
  // (New runs are turned away meanwhile, so the count only goes down.)
  if (gate.runs_running()) emit_log(app, "Waiting for the running setup to end...");
  gate.wait_for_runs_to_end();

  auto data_dir = app.app_data_dir();
  if (!data_dir) return std::unexpected("app_data_dir failed: " + data_dir.error());
  // The backend runs on the environment's interpreter: stop it before its files go.
  if (auto backend = app.state<BackendChild>()) backend->child->take_and_stop();

  if (auto removed = remove_private_runtime(*data_dir); !removed) return removed;
  emit_log(app,
           "Removed the Python environment, the ready marker and the requirements record; "
           "setting the runtime up again.");
  return {};
}

}  // namespace

bool start_runtime_repair(const platform::AppHandle& app, RunStarter start_run) {
  auto gate = app.state<RuntimeGate>();
  if (!gate) {
    emit_log(app, "Runtime repair is not available.");
    return false;
  }
  if (!gate->try_begin_repair()) {
    emit_log(app, "A runtime repair is already under way.");
    return false;
  }
  try {
    std::thread([app, gate, start_run = std::move(start_run)] {
      auto repaired = repair(app, *gate);
      // Ended before the new run starts, so that run is admitted.
      gate->end_repair();
      if (!repaired) return emit_err(app, "Runtime repair failed: " + repaired.error());
      start_run(app);
    }).detach();
  } catch (const std::system_error& e) {
    gate->end_repair();
    emit_err(app, std::string("Could not start the runtime repair: ") + e.what());
    return false;
  }
  return true;
}

}  // namespace zefra
