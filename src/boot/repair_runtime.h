#pragma once
// "Repair runtime": throws away the private Python environment, the ready marker and the
// requirements record, then starts a boot run that provisions them again. Studio builds,
// override slots, the runtime folder (uv, FFmpeg) and the user's data are never touched.
//
// A repair and boot runs are kept apart by the shell's RuntimeGate (boot/runtime_gate.h).

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "boot/boot_context.h"
#include "boot/runtime_gate.h"
#include "report/failure.h"
#include "window/window_shell.h"

namespace zefra {

/// Counts one boot run for its lifetime. Without a gate every run is admitted.
class BootRunScope {
 public:
  explicit BootRunScope(std::shared_ptr<RuntimeGate> gate);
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
std::expected<void, report::Failure> remove_private_runtime(const std::filesystem::path& data_dir);

using RunStarter = std::function<void(const BootContext&)>;

/// The page's "Repair runtime": claims the repair and does it on a thread of its own (stops
/// the backend in the slot, waits for running boot runs, removes the runtime), then calls
/// `start_run` with `ctx`. Returns at once: false when a repair was already under way
/// (or `ctx` has no gate), and nothing new was started. UI thread or any other.
bool start_runtime_repair(const BootContext& ctx, RunStarter start_run);

}  // namespace zefra
