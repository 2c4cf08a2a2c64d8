#include "shell/lifecycle.h"

#include <pthread.h>

#include <utility>

#include "boot/repair_runtime.h"
#include "common/fs_util.h"
#include "common/settings.h"
#include "os/process/lifeline.h"
#include "os/process/subreaper.h"
#include "report/shell_messages.h"
#include "shell/boot_event.h"
#include "shell/desktop_commands.h"
#include "shell/launcher_memory.h"

namespace zefra {

BootContext page_boot_context(const window::AppHandle& app, const BootState& state,
                              const ReportWrap& wrap) {
  // A new run: a launcher loaded again from here on shows this run, not the one before.
  launcher_memory().start_afresh();
  const auto& data_dir = state.folders.data;
  std::shared_ptr<const report::Reporter> page =
      std::make_shared<PageReport>(app, data_dir ? std::optional(*data_dir) : std::nullopt);
  return BootContext{app, wrap ? wrap(app, std::move(page)) : std::move(page), state};
}

nlohmann::json replay_launcher_state(const window::AppHandle& app) {
  auto window = app.get_window(settings::kMainWindowLabel);
  if (!window) return nlohmann::json{{"replay", false}};
  // Queued behind every event queued before it, so the page can take the replay as the
  // state that all earlier events built. An event a boot thread has recorded but is still
  // waiting to queue (the queue full) is in the replay and reaches the page after it too: its
  // log line may show twice, which beats losing it. Page commands run on the UI thread, the
  // queue's consumer: this never waits for room.
  const bool queued =
      window->eval(launcher_replay_script(launcher_memory().replay())).has_value();
  return nlohmann::json{{"replay", queued}};
}

std::string launcher_loaded_line(const nlohmann::json& args) {
  const auto secure = args.is_object() ? args.find("secure") : args.end();
  const char* verdict = !args.is_object() || secure == args.end() || !secure->is_boolean()
                            ? "not told"
                            : secure->get<bool>() ? "yes" : "no";
  return std::string("Launcher page loaded (secure context: ") + verdict + ")";
}

window::CommandHandler make_command_handler(BootStarter start, BootState state,
                                              ReportWrap wrap) {
  return [start = std::move(start), state = std::move(state), wrap = std::move(wrap)](
             const window::AppHandle& app, std::string_view command,
             const nlohmann::json& args) -> std::optional<nlohmann::json> {
    if (command == "repair_runtime") {
      // Answered at once; the repair and the run after it report through boot events.
      return nlohmann::json{{"started", start_runtime_repair(page_boot_context(app, state, wrap), start)}};
    }
    if (command == "launcher_state") {
      report::shell_message(launcher_loaded_line(args));
      return replay_launcher_state(app);
    }
    if (auto answer = answer_desktop_command(app, state.folders.data, command, args)) {
      return answer;
    }
    // Retry after a failed run and Restart after the studio stopped: both a new run.
    if (command != "retry_boot" && command != "restart_studio") return std::nullopt;
    // A run already in progress is no reason to refuse: the later run's backend start
    // replaces the earlier one's.
    start(page_boot_context(app, state, wrap));
    return nlohmann::json(nullptr);
  };
}

window::SetupHook make_setup_hook(BootStarter start, BootState state, ReportWrap wrap) {
  return [start = std::move(start), state = std::move(state),
          wrap = std::move(wrap)](const window::AppHandle& app) {
    start(page_boot_context(app, state, wrap));
  };
}

window::RunHandler make_exit_handler(std::shared_ptr<ChildSlot> child,
                                       std::shared_ptr<std::atomic<bool>> shutting_down) {
  return [child = std::move(child), shutting_down = std::move(shutting_down)](
             const window::AppHandle&, window::RunEvent event) {
    if (event != window::RunEvent::Exiting) return;
    // Set first so the supervisor never restarts what is about to be killed.
    shutting_down->store(true, std::memory_order_relaxed);
    child->take_and_stop();
    // A provisioning command still running would go on writing into the data folder the
    // next launch uses; its boot thread reaps it once it sees it end.
    os::stop_all_children();
    // Orphans this shell adopted (a backend's job in a session of its own): nobody else will
    // end them. Each is reaped by its own handle, never by a wait for any child.
    (void)os::end_adopted_children(kAdoptedGrace);
  };
}

namespace {

struct ConfigJob {
  ConfigBuilder build;
  std::expected<window::AppConfig, std::string> result =
      std::unexpected(std::string("the configuration thread did not run"));
};

void* run_config_job(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  job->result = job->build();
  return nullptr;
}

}  // namespace

std::expected<window::AppConfig, std::string> build_config_on_thread(std::size_t stack_bytes,
                                                                       ConfigBuilder build) {
  ConfigJob job{std::move(build)};
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) {
    return std::unexpected("cannot prepare the configuration thread: " + os_error_text(e));
  }
  int e = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (e == 0) e = pthread_create(&thread, &attr, run_config_job, &job);
  pthread_attr_destroy(&attr);
  if (e != 0) {
    return std::unexpected("cannot start the configuration thread: " + os_error_text(e));
  }
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace zefra
