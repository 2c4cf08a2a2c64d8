#include "shell/shell_start.h"

#include <cstdio>

#include "boot/repair_runtime.h"
#include "platform/lifeline.h"
#include "platform/subreaper.h"
#include "shell/app_config.h"
#include "shell/launcher_memory.h"
#include "shell/page_gone.h"
#include "shell/single_instance.h"

namespace zefra {

int run_shell(BootStarter start, const BuilderHook& customise) {
  // First, while this is the only thread: the watchdog that stops every child should the
  // shell die without doing so itself. Without it the shell still runs.
  if (auto lifeline = platform::start_lifeline(); !lifeline) {
    std::fprintf(stderr, "warning: %s\n", lifeline.error().c_str());
  }
  // Jobs of the backend that leave its process group are adopted here when orphaned, so the
  // exit handler can end them. Without it the shell still runs.
  if (auto adopting = platform::become_child_subreaper(); !adopting) {
    std::fprintf(stderr, "warning: %s\n", adopting.error().c_str());
  }

  // The exit handler keeps its own references to the slot and the flag, so it sees the same
  // objects as every boot run and the supervisor.
  const BootState state;
  auto exit_child = state.backend->child;
  auto exit_flag = state.backend->shutting_down;

  platform::Builder builder;
  builder.on_command = make_command_handler(start, state);
  builder.setup = make_setup_hook(start, state);
  builder.on_studio_page_gone = make_studio_page_gone_hook();
  builder.run_summary = [] { return launcher_memory().summary(); };
  if (customise) customise(builder, exit_child);

  auto config = build_config_on_thread(kConfigThreadStack, app_config);
  if (!config) {
    std::fprintf(stderr, "error while building the configuration: %s\n", config.error().c_str());
    return 101;
  }

  auto app = platform::build_app(std::move(builder), std::move(*config));
  if (!app) {
    std::fprintf(stderr, "error while building ZEFRA Zuvuravuzi Vozezu: %s\n", app.error().c_str());
    return 101;
  }
  // A second launch for the same data folder only brings the running window forward.
  const InstanceDecision instance = decide_instance((*app)->handle());
  if (instance.exit_code) return *instance.exit_code;
  if (auto watched = (*app)->quit_on_signals(kQuitSignals); !watched) {
    std::fprintf(stderr, "error while building ZEFRA Zuvuravuzi Vozezu: %s\n",
                 watched.error().c_str());
    return 101;
  }
  (*app)->run(make_exit_handler(exit_child, exit_flag));
  return 0;
}

}  // namespace zefra
