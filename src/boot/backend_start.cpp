#include "boot/backend_start.h"

#include "backend/backend_launch.h"
#include "backend/wait_for_backend.h"

namespace zefra {

std::expected<void, std::string> start_and_wait(const BackendStart& start,
                                                const std::filesystem::path& studio_dir,
                                                SlotStore store) {
  // The server announces on standard error that it listens: each line read there tries the
  // port at once.
  auto bell = std::make_shared<ReadinessBell>();
  auto process = spawn_backend_process(start.app, start.interpreter, studio_dir, start.data_dir,
                                       start.ffmpeg_dir, start.port, bell);
  if (!process) return std::unexpected(process.error());
  if (store == SlotStore::AfterFirstStart) {
    start.slot->store_after_first_start(std::move(*process));
  } else {
    start.slot->store_after_restart(std::move(*process));
  }
  // The exit handler sets the flag before it empties the slot under the lock, so a store that
  // came after its take sees the flag here.
  if (start.shutting_down->load(std::memory_order_relaxed)) {
    start.slot->take_and_stop();
    return std::unexpected(std::string("The application is shutting down."));
  }
  return wait_for_backend(*start.slot, start.port, start.ready_timeout, start.readiness_poll,
                          bell.get());
}

}  // namespace zefra
