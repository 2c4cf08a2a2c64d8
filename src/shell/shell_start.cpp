#include "shell/shell_start.h"

#include <cstdio>

#include "shell/app_config.h"

namespace zefra {

int run_shell(BootStarter start, const BuilderHook& customise) {
  // The exit handler keeps its own references to the slot and the flag, so it sees the same
  // objects as every boot run and the supervisor.
  auto backend = std::make_shared<BackendChild>();
  auto exit_child = backend->child;
  auto exit_flag = backend->shutting_down;

  platform::Builder builder;
  builder.manage(backend);
  builder.on_command = make_command_handler(start);
  builder.setup = make_setup_hook(start);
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
  if (auto watched = (*app)->quit_on_signals(kQuitSignals); !watched) {
    std::fprintf(stderr, "error while building ZEFRA Zuvuravuzi Vozezu: %s\n",
                 watched.error().c_str());
    return 101;
  }
  (*app)->run(make_exit_handler(exit_child, exit_flag));
  return 0;
}

}  // namespace zefra
