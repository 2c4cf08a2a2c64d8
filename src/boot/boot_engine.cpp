#include "boot/boot_engine.h"

#include <system_error>
#include <thread>

#include "backend/backend_launch.h"
#include "backend/backend_record.h"
#include "backend/child_slot.h"
#include "backend/studio_port.h"
#include "boot/backend_start.h"
#include "boot/host_check.h"
#include "boot/navigate.h"
#include "boot/repair_runtime.h"
#include "boot/run_plan.h"
#include "boot/runtime_recovery.h"
#include "boot/update_supervisor.h"
#include "common/fs_util.h"
#include "network/run_network.h"
#include "os/host_facts.h"
#include "os/private_folder.h"
#include "studio/override_slots.h"
#include "studio/studio_dirs.h"

namespace zefra {
namespace fs = std::filesystem;

void boot_engine(BootContext ctx) {
  boot_engine(std::move(ctx), settings::default_boot_settings());
}

void boot_engine(BootContext ctx, settings::BootSettings boot_settings) {
  try {
    std::thread([ctx, boot_settings = std::move(boot_settings)] {
      run_boot(ctx, boot_settings);
    }).detach();
  } catch (const std::system_error& e) {
    // Without its thread the run cannot begin; say so rather than leave the launcher
    // waiting forever. The retry button tries again.
    ctx.report->error(report::fail(std::string("Could not start the setup thread: ") + e.what()));
  }
}

namespace {

/// Keeps the port the backend runs on for the next launch, as studio_port.h says.
void remember_studio_port(const report::Reporter& report, const fs::path& data_dir,
                          const std::optional<PortMemory>& before, std::uint16_t used) {
  const PortMemory after =
      port_memory_after(before, used, settings::kPortTakenLaunchesBeforeMove);
  if (before && after == *before) return;
  if (before && before->port != used) {
    if (after.port == used) {
      report.log("Port " + std::to_string(before->port) + " was taken at " +
                 std::to_string(settings::kPortTakenLaunchesBeforeMove) +
                 " launches in a row; the studio keeps port " + std::to_string(used) +
                 " from now on.");
    } else {
      report.log("The studio keeps port " + std::to_string(before->port) +
                 " for its next launch (taken at " + std::to_string(after.taken_launches) +
                 " of " + std::to_string(settings::kPortTakenLaunchesBeforeMove) +
                 " launches in a row).");
    }
  }
  if (auto written = write_port_memory(data_dir, after); !written) {
    report.log("Could not remember the studio's port: " + written.error());
  }
}

}  // namespace

void run_boot(const BootContext& ctx, const settings::BootSettings& boot_settings) {
  const report::Reporter& report = *ctx.report;
  const auto fail = [&](const report::Failure& failure) { report.error(failure); };
  const auto fail_text = [&](std::string text) { report.error(report::fail(std::move(text))); };

  const BootRunScope run_scope(ctx.state.gate);
  if (!run_scope.admitted()) {
    return report.log("A runtime repair is under way; its own setup run follows.");
  }
  // Counted in first: the supervisor of an earlier run (one that reached Ready before the
  // user retried) retires now, before this run starts a backend it could mistake for its own.
  const std::shared_ptr<BackendChild>& state = ctx.state.backend;
  const std::uint64_t boot_run = ++*state->boot_runs;
  const auto& timings = boot_settings.timings;
  std::this_thread::sleep_for(timings.boot_pause);

  if (auto refused = host_refusal(os::kHostOs, os::running_translated(),
                                  os::system_version(), settings::kMacosMinimum)) {
    return fail(*refused);
  }

  auto packaged = resolve_studio_resources(ctx.state.folders.resources);
  if (!packaged) return fail_text(packaged.error());

  const auto& data_dir = ctx.state.folders.data;
  if (!data_dir) return fail_text("app_data_dir failed: " + data_dir.error());
  {
    std::error_code ec;
    fs::create_directories(*data_dir, ec);
    if (ec) return fail(report::fail_os("mkdir data_dir failed", ec));
    // Made again if it went during the run: its user's alone, as when the shell started.
    if (auto private_folder = os::ensure_private_folder(*data_dir); !private_folder) {
      report.log("The data folder could not be made private: " + private_folder.error());
    }
  }
  // A backend an earlier shell left running (it died before it could stop it) goes before
  // anything of this run touches the data folder or the port range.
  for (const auto& line : stop_stale_backends(*data_dir)) report.log(line);

  const bool promoted = apply_pending_override(*data_dir);
  fs::path active = resolve_active_studio_dir(*packaged, *data_dir);

  const RuntimePaths paths{*data_dir / settings::kRuntimeDir, *data_dir / settings::kVenvDir,
                           *data_dir / settings::kVenvDir / "bin" / "python", *data_dir,
                           *data_dir / settings::kReadyMarker};
  const fs::path& runtime_dir = paths.runtime_dir;
  const fs::path& interpreter = paths.interpreter;

  const network::NetworkAccess net = network::network_for_run(report, *data_dir, boot_settings.download_limits);

  // Every "is this needed?" of the run is answered here, once; the steps act on the answers.
  const ProvisionPlan plan = plan_run(paths, active, net.network, boot_settings.space);
  auto ffmpeg_dir = run_plan(report, plan, paths, active, boot_settings, net);
  if (!ffmpeg_dir) return fail(ffmpeg_dir.error());

  report.step(report::Step::LaunchingServer);

  // The studio's own port, as on every launch before; a new one only the first time.
  const std::optional<PortMemory> remembered = read_port_memory(*data_dir);
  std::expected<std::uint16_t, report::Failure> port =
      remembered ? std::expected<std::uint16_t, report::Failure>(remembered->port)
                 : choose_studio_port(boot_settings.first_studio_port);
  if (!port) return fail(port.error());

  const std::shared_ptr<ChildSlot> slot = state->child;

  BackendStart start{ctx.report,
                     interpreter,
                     *data_dir,
                     *ffmpeg_dir,
                     *port,
                     slot,
                     state->shutting_down,
                     timings.boot_ready_timeout,
                     timings.readiness_poll,
                     network::backend_network_env(net.network),
                     boot_settings.first_studio_port,
                     share_secret_with(ctx.app)};

  auto started = start_on_free_port(start, active, SlotStore::AfterFirstStart);
  // A start cut short by the application quitting is no failure of the build: nothing is
  // rolled back or reported, and nothing else is started.
  if (!started && state->shutting_down->load(std::memory_order_relaxed)) return;
  if (!started) {
    // The interpreter is checked only now, after a failure, so a warm launch pays nothing. One
    // that cannot run is set up again, once, instead of failing alike on every launch.
    if (auto works = check_interpreter(interpreter); !works) {
      slot->take_and_stop();
      if (auto r = reprovision_runtime(report, paths, active, boot_settings.downloads.uv_url, net,
                                       works.error());
          !r) {
        return fail(r.error());
      }
      started = start_on_free_port(start, active, SlotStore::AfterRestart);
      if (!started && state->shutting_down->load(std::memory_order_relaxed)) return;
    }
  }
  if (!started) {
    // An override build in use gets one rollback; the packaged build has nothing to fall
    // back to.
    const bool override_in_use = promoted || active != *packaged;
    if (!override_in_use) return fail(started.error());

    report.log("Updated studio build failed to start; rolling back to previous version...");
    slot->take_and_stop();
    rollback_override(*data_dir);
    active = resolve_active_studio_dir(*packaged, *data_dir);
    auto restarted = start_and_wait(start, active, SlotStore::AfterRestart);
    if (!restarted && state->shutting_down->load(std::memory_order_relaxed)) return;
    if (!restarted) return fail(restarted.error());
  }

  remember_studio_port(report, *data_dir, remembered, start.port);

  auto supervisor = start_update_supervisor(ctx, *packaged, *data_dir, runtime_dir, interpreter,
                                            *ffmpeg_dir, start.port, boot_settings, boot_run);
  if (!supervisor) return fail(supervisor.error());

  report.ready("http://" + std::string(settings::kLoopbackHost) + ":" +
               std::to_string(start.port) + "/");
}

}  // namespace zefra
