#include "boot/repair_runtime.h"

#include <system_error>
#include <thread>

#include "backend/child_slot.h"
#include "common/fs_util.h"
#include "common/settings.h"

namespace zefra {
namespace fs = std::filesystem;

BootRunScope::BootRunScope(std::shared_ptr<RuntimeGate> gate) : gate_(std::move(gate)) {
  if (gate_) admitted_ = gate_->enter_run();
}

BootRunScope::~BootRunScope() {
  if (gate_ && admitted_) gate_->leave_run();
}

std::expected<void, report::Failure> remove_private_runtime(const fs::path& data_dir) {
  // fs::remove and fs::remove_all take a symbolic link itself away, not what it points to.
  std::error_code ec;
  for (std::string_view name : {settings::kReadyMarker, settings::kInstalledReqs}) {
    fs::remove(data_dir / name, ec);
    if (ec) {
      return std::unexpected(report::fail_os("could not remove " + (data_dir / name).string(), ec));
    }
  }
  fs::remove_all(data_dir / settings::kVenvDir, ec);
  if (ec) {
    return std::unexpected(
        report::fail_os("could not remove " + (data_dir / settings::kVenvDir).string(), ec));
  }
  return {};
}

namespace {

std::expected<void, report::Failure> repair(const BootContext& ctx, RuntimeGate& gate) {
  const report::Reporter& report = *ctx.report;
  report.step(report::Step::RepairingRuntime);
  // A run still installing into the environment must not have it pulled away underneath.
  // (New runs are turned away meanwhile, so the count only goes down.)
  if (gate.runs_running()) report.log("Waiting for the running setup to end...");
  gate.wait_for_runs_to_end();

  const auto& data_dir = ctx.state.folders.data;
  if (!data_dir) return std::unexpected(report::fail("app_data_dir failed: " + data_dir.error()));
  // The backend runs on the environment's interpreter: stop it before its files go.
  if (ctx.state.backend) ctx.state.backend->child->take_and_stop();

  if (auto removed = remove_private_runtime(*data_dir); !removed) return removed;
  report.log(
      "Removed the Python environment, the ready marker and the requirements record; "
           "setting the runtime up again.");
  return {};
}

}  // namespace

bool start_runtime_repair(const BootContext& ctx, RunStarter start_run) {
  auto gate = ctx.state.gate;
  if (!gate) {
    ctx.report->log("Runtime repair is not available.");
    return false;
  }
  if (!gate->try_begin_repair()) {
    ctx.report->log("A runtime repair is already under way.");
    return false;
  }
  try {
    std::thread([ctx, gate, start_run = std::move(start_run)] {
      auto repaired = repair(ctx, *gate);
      // Ended before the new run starts, so that run is admitted.
      gate->end_repair();
      if (!repaired) {
        return ctx.report->error(report::with_context("Runtime repair failed", repaired.error()));
      }
      start_run(ctx);
    }).detach();
  } catch (const std::system_error& e) {
    gate->end_repair();
    ctx.report->error(report::fail(std::string("Could not start the runtime repair: ") + e.what()));
    return false;
  }
  return true;
}

}  // namespace zefra
