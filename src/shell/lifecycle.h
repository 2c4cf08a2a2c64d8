#pragma once
// The pieces main wires into the window shell: the page command handler, the setup hook, the
// exit handler, the signals that quit, and the configuration thread.

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "backend/child_slot.h"
#include "boot/boot_context.h"
#include "window/window_shell.h"

namespace zefra {

/// Starts one boot run and returns at once. The shipped binary passes `boot_engine`.
using BootStarter = std::function<void(const BootContext&)>;

/// Puts something in front of the launcher page's reporter of a new run (the shell: its log
/// files); called once per run, on the thread that starts it.
using ReportWrap = std::function<std::shared_ptr<const report::Reporter>(
    const window::AppHandle&, std::shared_ptr<const report::Reporter> page)>;

/// The context of a new run for the window of `app`: `state`, and the launcher page of `app`
/// as the place to report to, behind `wrap` when given. Starts the launcher memory
/// (shell/launcher_memory.h) afresh. Any thread.
BootContext page_boot_context(const window::AppHandle& app, const BootState& state,
                              const ReportWrap& wrap = {});

/// The answer to `launcher_state`, which a launcher document asks once it has loaded: queues
/// the replay of the launcher memory for window "main" and answers {"replay": true}, or
/// {"replay": false} when there is no such window or the script could not be queued. UI thread.
nlohmann::json replay_launcher_state(const window::AppHandle& app);

/// The log line of a launcher document's `launcher_state` with `args`: "Launcher page loaded
/// (secure context: yes)", "... no)" or "... not told)" (args without a boolean "secure").
std::string launcher_loaded_line(const nlohmann::json& args);

/// The page commands: `launcher_state` (replay_launcher_state, after its line in the shell's
/// log: launcher_loaded_line); `retry_boot` (and
/// `restart_studio`, the stopped screen's Restart) starts a boot run (page_boot_context of the
/// calling handle, `state` and `wrap`) and answers null at once; `repair_runtime` starts a runtime
/// repair that ends in a boot run (see boot/repair_runtime.h) and answers {"started": bool} at
/// once; `open_data_folder` and `open_logs_folder` show those folders
/// (shell/desktop_commands.h); every other name is left to the shell (nullopt). Runs on the UI
/// thread; never blocks.
window::CommandHandler make_command_handler(BootStarter start, BootState state = {},
                                              ReportWrap wrap = {});

/// The setup hook: starts the first boot run. UI thread, once.
window::SetupHook make_setup_hook(BootStarter start, BootState state = {},
                                    ReportWrap wrap = {});

/// How long an adopted orphan gets after SIGTERM at exit before SIGKILL.
inline constexpr std::chrono::milliseconds kAdoptedGrace{1000};

/// The exit handler. Acts on the final Exiting notification only: stores true into
/// `shutting_down` (relaxed), then takes the backend out of `child` and kills and reaps it,
/// then sends SIGKILL to every other child still running (a provisioning command), then ends
/// and reaps the orphans the shell adopted (see os/process/subreaper.h).
/// Holds its own references to both shared objects. UI thread.
window::RunHandler make_exit_handler(std::shared_ptr<ChildSlot> child,
                                       std::shared_ptr<std::atomic<bool>> shutting_down);

/// Signals that end the run loop the way closing the window does, so that a Ctrl-C or a
/// logout still stops the backend.
inline constexpr std::array<int, 3> kQuitSignals{SIGINT, SIGTERM, SIGHUP};

/// Stack size of the thread that assembles the configuration.
inline constexpr std::size_t kConfigThreadStack = std::size_t{8} << 20;

using ConfigBuilder = std::function<std::expected<window::AppConfig, std::string>()>;

/// Runs `build` on a new thread with a stack of `stack_bytes` and waits for it. An error
/// when the thread cannot be created, or the builder's own error.
std::expected<window::AppConfig, std::string> build_config_on_thread(std::size_t stack_bytes,
                                                                       ConfigBuilder build);

}  // namespace zefra
