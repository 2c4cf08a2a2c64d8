#include "boot/update_supervisor.h"

#include <system_error>
#include <thread>

#include "backend/child_slot.h"
#include "boot/backend_start.h"
#include "boot/navigate.h"
#include "network/run_network.h"
#include "provision/requirements_sync.h"
#include "studio/override_slots.h"
#include "studio/studio_dirs.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

struct SupervisorInputs {
  BootContext ctx;
  fs::path packaged_dir, data_dir, runtime_dir, interpreter;
  std::optional<fs::path> ffmpeg_dir;
  std::uint16_t port;
  settings::BootSettings settings;
  std::uint64_t boot_run;
};

bool restart_requested(const os::ExitStatus& status) {
  return status.code() == settings::kRestartExitCode;
}

std::string studio_url(std::uint16_t port) {
  return "http://" + std::string(settings::kLoopbackHost) + ":" + std::to_string(port) + "/";
}

/// How the backend ended, as the stopped screen says it: "exit code 1", "SIGKILL".
std::string end_reason(const os::ExitStatus& status) {
  if (auto code = status.code()) return "exit code " + std::to_string(*code);
  if (auto sig = status.signal()) {
    std::string name = os::signal_name(*sig);
    return name.empty() ? "signal " + std::to_string(*sig) : name;
  }
  return status.to_string();
}

// One restart after the backend asked for it. The studio's origin was withdrawn when the old
// backend ended; a restarted backend gets it back. A restart that fails (the rolled-back build
// too) brings the launcher back with the error and Retry: the window must not stay on a page
// whose backend is gone.
void restart_backend(const SupervisorInputs& in, BackendStart& start) {
  const bool promoted = apply_pending_override(in.data_dir);
  fs::path active = resolve_active_studio_dir(in.packaged_dir, in.data_dir);
  sync_requirements_if_needed(*in.ctx.report, in.runtime_dir, in.interpreter, active, in.data_dir,
                              in.settings.downloads.uv_url,
                              network::network_for_run(*in.ctx.report, in.data_dir,
                                              in.settings.download_limits));
  // A requirements install can take minutes; do not start a backend the exit handler would
  // no longer see.
  if (start.shutting_down->load(std::memory_order_relaxed)) return;

  // The old port is kept only while nobody else holds it; on a fresh one the window has to
  // follow, whatever page it shows.
  const std::uint16_t old_port = start.port;
  auto restarted = start_on_free_port(start, active, SlotStore::AfterRestart);
  // Quitting in the middle of the start is no reason to roll the build back.
  if (!restarted && start.shutting_down->load(std::memory_order_relaxed)) return;
  if (!restarted && promoted) {
    // Only a build this very restart promoted is rolled back.
    start.slot->take_and_stop();
    rollback_override(in.data_dir);
    active = resolve_active_studio_dir(in.packaged_dir, in.data_dir);
    restarted = start_and_wait(start, active, SlotStore::AfterRestart);
  }
  if (!restarted) {
    if (start.shutting_down->load(std::memory_order_relaxed)) return;
    return_to_launcher(in.ctx.app, studio_url(old_port));
    in.ctx.report->error(report::with_context("The studio could not be restarted", restarted.error()));
    return;
  }
  if (start.port != old_port) {
    navigate_main_window(in.ctx.app, studio_url(start.port));
  } else {
    in.ctx.app.allow_studio_origin(studio_url(start.port));
  }
}

void supervise(const SupervisorInputs& in) {
  const std::shared_ptr<BackendChild>& state = in.ctx.state.backend;
  BackendStart start{in.ctx.report,
                     in.interpreter,
                     in.data_dir,
                     in.ffmpeg_dir,
                     in.port,
                     state->child,
                     state->shutting_down,
                     in.settings.timings.restart_ready_timeout,
                     in.settings.timings.readiness_poll,
                     network::backend_network_env(
                         network::current_network_with_password(in.data_dir)),
                     in.settings.first_studio_port,
                     share_secret_with(in.ctx.app)};
  const auto current = [&] { return state->boot_runs->load() == in.boot_run; };
  for (;;) {
    std::this_thread::sleep_for(in.settings.timings.supervisor_poll);
    if (start.shutting_down->load(std::memory_order_relaxed)) return;
    if (!current()) return;  // a later boot run owns the slot now

    const auto pid = start.slot->pid();
    auto ended = start.slot->remove_if_ended(current);
    if (!ended || !ended->has_value()) continue;  // check failed, still running, or empty
    in.ctx.report->note("Backend exited: pid " + (pid ? std::to_string(*pid) : std::string("?")) +
                        ", " + (*ended)->to_string());
    // Quitting shows nothing: the exit handler took the backend out before it ended.
    if (start.shutting_down->load(std::memory_order_relaxed)) continue;
    // From here on nothing at the old port is the studio: another program may bind it.
    if (restart_requested(**ended)) {
      in.ctx.app.withdraw_studio_origin(studio_url(start.port));
      restart_backend(in, start);
      continue;
    }
    // Ended on its own: the launcher comes back and says why; a new run starts only when the
    // user asks (Restart), never by itself.
    return_to_launcher(in.ctx.app, studio_url(start.port));
    in.ctx.report->stopped(end_reason(**ended));
  }
}

}  // namespace

std::expected<void, report::Failure> start_update_supervisor(
    BootContext ctx, fs::path packaged_dir, fs::path data_dir, fs::path runtime_dir,
    fs::path interpreter, std::optional<fs::path> ffmpeg_dir, std::uint16_t port,
    settings::BootSettings boot_settings, std::uint64_t boot_run) {
  SupervisorInputs inputs{std::move(ctx),
                          std::move(packaged_dir),
                          std::move(data_dir),
                          std::move(runtime_dir),
                          std::move(interpreter),
                          std::move(ffmpeg_dir),
                          port,
                          std::move(boot_settings),
                          boot_run};
  try {
    std::thread([inputs = std::move(inputs)] { supervise(inputs); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(
        report::fail(std::string("Could not start the update supervisor: ") + e.what()));
  }
  return {};
}

}  // namespace zefra
