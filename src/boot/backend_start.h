#pragma once
// One backend start as the boot run and the supervisor both do it: spawn, store in the slot,
// wait for readiness.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/child_slot.h"
#include "common/settings.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// What stays the same across the starts of one boot run or one supervisor.
struct BackendStart {
  std::shared_ptr<const report::Reporter> report;  // the backend's output and the start's notes
  std::filesystem::path interpreter;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> ffmpeg_dir;
  std::uint16_t port;
  std::shared_ptr<ChildSlot> slot;
  std::shared_ptr<std::atomic<bool>> shutting_down;
  std::chrono::seconds ready_timeout;
  std::chrono::milliseconds readiness_poll;
  /// The network the studio's own downloads take (proxy, NO_PROXY, certificates).
  std::vector<std::pair<std::string, std::string>> network_env = {};
  /// Where a port in place of a taken one is looked for first (choose_studio_port).
  std::uint16_t first_port = settings::kFirstStudioPort;
  /// Hands the window the secret of a start on `port` before the backend is spawned (the
  /// window sets it as the studio's cookie before it next loads the studio). Empty: nobody.
  std::function<void(std::uint16_t port, const std::string& secret)> share_secret = {};
};

enum class SlotStore { AfterFirstStart, AfterRestart };

/// Makes the start's session secret and shares it, spawns the backend of `studio_dir` with
/// it in its environment (ZEFRA_SESSION_SECRET), records it in the data folder, stores it the given
/// way and waits for it. A backend stored after the exit handler emptied the slot is stopped
/// again at once, so it cannot outlive the application.
std::expected<void, report::Failure> start_and_wait(const BackendStart& start,
                                                const std::filesystem::path& studio_dir,
                                                SlotStore store);

/// start_and_wait on `start.port`, unless another program holds that port: then, found
/// before the start or as the reason the start failed (taken between the pick and the
/// bind), one other port is chosen (choose_studio_port from `start.first_port`) and the start
/// made there; `start.port` is updated. The log names the program that held the port when
/// the system lets us see it.
std::expected<void, report::Failure> start_on_free_port(BackendStart& start,
                                                    const std::filesystem::path& studio_dir,
                                                    SlotStore store);

}  // namespace zefra
