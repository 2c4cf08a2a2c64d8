#pragma once
// "Repair runtime": throws away the private Python environment, the ready marker and the
// requirements record, then starts a boot run that provisions them again. Studio builds,
// override slots, the runtime folder (uv, FFmpeg) and the user's data are never touched.
//
// A repair and boot runs are kept apart by the RuntimeGate main registers: the repair waits
// until every running boot run has ended before it removes anything, and a boot run asked
// for while a repair is under way is dropped (the repair's own run follows).

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "platform/window_shell.h"

namespace zefra {

/// Managed state shared by the boot runs and the repair. Every member may be called from any
/// thread.
class RuntimeGate {
 public:
  /// A boot run begins: false (and nothing counted) while a repair is under way.
  bool enter_run();
  void leave_run();
  /// Claims the one repair; false when a repair is already under way.
  bool try_begin_repair();
  /// True while a boot run is counted.
  bool runs_running();
  /// Blocks until no boot run is counted.
  void wait_for_runs_to_end();
  void end_repair();

 private:
  std::mutex mutex_;
  std::condition_variable runs_ended_;
  int runs_ = 0;
  bool repairing_ = false;
};

/// Counts one boot run for its lifetime. Without a registered gate every run is admitted.
class BootRunScope {
 public:
  explicit BootRunScope(const platform::AppHandle& app);
  ~BootRunScope();
  BootRunScope(const BootRunScope&) = delete;
  BootRunScope& operator=(const BootRunScope&) = delete;
  bool admitted() const { return admitted_; }

 private:
  std::shared_ptr<RuntimeGate> gate_;
  bool admitted_ = true;
};

/// Removes the ready marker, the requirements record and the environment folder of
/// `data_dir`, in that order (a repair cut short leaves a runtime that is not ready). A
/// symbolic link in their place is removed, never followed.
std::expected<void, std::string> remove_private_runtime(const std::filesystem::path& data_dir);

using RunStarter = std::function<void(platform::AppHandle)>;

/// The page's "Repair runtime": claims the repair and does it on a thread of its own (stops
/// the backend in the slot, waits for running boot runs, removes the runtime), then calls
/// `start_run` with the handle. Returns at once: false when a repair was already under way
/// (or no gate is registered), and nothing new was started. UI thread or any other.
bool start_runtime_repair(const platform::AppHandle& app, RunStarter start_run);

}  // namespace zefra
