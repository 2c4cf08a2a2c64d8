#include "boot/backend_start.h"

#include "backend/backend_launch.h"
#include "backend/backend_record.h"
#include "backend/session_secret.h"
#include "backend/studio_port.h"
#include "backend/wait_for_backend.h"
#include "os/listening_socket.h"

namespace zefra {

std::expected<void, report::Failure> start_and_wait(const BackendStart& start,
                                                const std::filesystem::path& studio_dir,
                                                SlotStore store) {
  // The server announces on standard error that it listens: each line read there tries the
  // port at once.
  auto bell = std::make_shared<ReadinessBell>();
  // A new secret for every start: one the previous backend knew opens nothing now.
  auto secret = new_session_secret();
  if (!secret) return std::unexpected(secret.error());
  if (start.share_secret) start.share_secret(start.port, *secret);
  EnvPairs env = start.network_env;
  env.emplace_back(settings::kSessionSecretVariable, *secret);
  auto process = spawn_backend_process(start.report, start.interpreter, studio_dir, start.data_dir,
                                       start.ffmpeg_dir, start.port, bell, env);
  if (!process) return std::unexpected(process.error());
  start.report->note("Backend started: pid " + std::to_string(process->pid()) + ", port " +
                     std::to_string(start.port));
  // Without a record only the stale-backend cleanup of a later launch is lost; the start
  // goes on.
  auto record = write_backend_record(start.data_dir, process->pid());
  if (!record) start.report->log("Could not record the backend process: " + record.error());
  BackendRecord held = record ? std::move(*record) : BackendRecord{};
  if (store == SlotStore::AfterFirstStart) {
    start.slot->store_after_first_start(std::move(*process), std::move(held));
  } else {
    start.slot->store_after_restart(std::move(*process), std::move(held));
  }
  // The exit handler sets the flag before it empties the slot under the lock, so a store that
  // came after its take sees the flag here.
  if (start.shutting_down->load(std::memory_order_relaxed)) {
    start.slot->take_and_stop();
    return std::unexpected(report::fail("The application is shutting down."));
  }
  return wait_for_backend(*start.slot, start.port, start.ready_timeout, start.readiness_poll,
                          bell.get());
}

namespace {

/// Moves `start` to a fresh port, saying in the log who held the old one.
std::expected<void, report::Failure> move_to_fresh_port(BackendStart& start) {
  const std::string holder = os::port_holder(start.port);
  auto fresh = choose_studio_port(start.first_port, start.port);
  if (!fresh) return std::unexpected(fresh.error());
  start.report->log("Port " + std::to_string(start.port) + " is taken by " +
                          (holder.empty() ? std::string("another program") : holder) +
                          "; starting the backend on port " + std::to_string(*fresh) + ".");
  start.port = *fresh;
  return {};
}

}  // namespace

std::expected<void, report::Failure> start_on_free_port(BackendStart& start,
                                                    const std::filesystem::path& studio_dir,
                                                    SlotStore store) {
  bool moved = false;
  if (!port_is_free(start.port)) {
    if (auto m = move_to_fresh_port(start); !m) return m;
    moved = true;
  }
  auto started = start_and_wait(start, studio_dir, store);
  if (started || moved) return started;
  // Did somebody else bind the port between the check (or the pick) and our backend's bind?
  if (os::port_listener(start.port, start.slot->pid()) != os::PortListener::Foreign) {
    return started;
  }
  if (start.shutting_down->load(std::memory_order_relaxed)) return started;
  start.slot->take_and_stop();
  if (auto m = move_to_fresh_port(start); !m) return m;
  return start_and_wait(start, studio_dir, store);
}

}  // namespace zefra
