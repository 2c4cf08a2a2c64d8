#include "shell/shell_start.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "boot/repair_runtime.h"
#include "common/settings.h"
#include "network/proxy_keyring.h"
#include "network/run_network.h"
#include "os/app_folders.h"
#include "os/data_folder.h"
#include "os/private_folder.h"
#include "os/process/lifeline.h"
#include "os/process/line_splitter.h"
#include "os/process/subreaper.h"
#include "report/file_report.h"
#include "report/log_files.h"
#include "report/shell_messages.h"
#include "shell/app_config.h"
#include "shell/diagnostics_command.h"
#include "shell/network_commands.h"
#include "shell/launcher_memory.h"
#include "shell/log_folder.h"
#include "shell/page_gone.h"
#include "shell/single_instance.h"
#include "window/media_formats.h"
#include "window/earlier_website_data.h"
#include "window/window_backend.h"

namespace zefra {
namespace {


/// The folders of this run, found once here and handed to whatever needs them: the data
/// folder for the application identifier and the package's resource folder.
AppFolders this_runs_folders() {
  AppFolders folders;
  folders.data = os::data_dir_for(settings::kAppIdentifier, std::getenv("XDG_DATA_HOME"),
                                        std::getenv("HOME"));
  auto exe = os::current_executable();
  if (exe) {
    folders.resources = os::resource_dir_for(*exe);
  } else {
    folders.resources = std::unexpected(exe.error());
  }
  return folders;
}

/// Makes the data folder, the web views' folder in it and the logs folder private (0700); a
/// data or logs folder an earlier version left open to others is closed, with what it holds.
/// The lines for the log.
std::vector<std::string> make_folders_private(const std::filesystem::path& data_dir) {
  // Trees other programs wrote (the Python environment, the tools, studio builds): behind the
  // closed folder they are out of others' reach, and walking them would cost a launch time.
  static constexpr std::string_view kLeftAsTheyAre[] = {
      settings::kVenvDir,         settings::kRuntimeDir,       settings::kOverrideActive,
      settings::kOverridePending, settings::kOverridePrevious, settings::kPycacheDir};
  std::vector<std::string> lines;
  const auto close = [&](const std::filesystem::path& folder,
                         std::span<const std::string_view> left) {
    auto tightened = os::ensure_private_folder(folder);
    if (!tightened) {
      lines.push_back("warning: " + tightened.error());
    } else if (*tightened) {
      const std::size_t changed = os::make_private_below(folder, left);
      lines.push_back(folder.string() + " was open to other users; it is private now (" +
                      std::to_string(changed) + " files and folders in it too).");
    }
  };
  close(data_dir, kLeftAsTheyAre);
  close(data_dir / settings::kWebsiteDataDir, {});
  close(log_folder(data_dir), {});
  return lines;
}

/// A message of the shell's own: standard error, and the shell log once it is open (see
/// report/shell_messages.h).
void shell_note(const std::string& text) { report::shell_message(text); }

/// Every run (a boot run, a runtime repair) reports into `logs` before the page; its hints
/// name `data_dir`.
ReportWrap into_log_files(std::shared_ptr<report::LogFiles> logs,
                          std::optional<std::filesystem::path> data_dir) {
  return [logs = std::move(logs), data_dir = std::move(data_dir)](
             const window::AppHandle&, std::shared_ptr<const report::Reporter> page)
             -> std::shared_ptr<const report::Reporter> {
    return std::make_shared<report::FileReport>(logs, std::move(page), data_dir);
  };
}

/// NO_PROXY (and no_proxy) in this process's environment with the loopback names added, so
/// that every child inherits them. Main thread, before any other thread exists.
void use_loopback_without_proxy() {
  const char* upper = std::getenv("NO_PROXY");
  const char* lower = std::getenv("no_proxy");
  const std::string merged = network::merged_no_proxy(upper && *upper ? upper : lower ? lower : "");
  ::setenv("NO_PROXY", merged.c_str(), 1);
  ::setenv("no_proxy", merged.c_str(), 1);
}

/// The window's form of what the network gives the web views.
window::WebProxy as_window_proxy(const network::EffectiveNetwork& net) {
  const network::WebViewProxy web = network::web_view_proxy(net);
  return window::WebProxy{web.proxy, web.bypass};
}

/// How long the start waits for the keyring to give the proxy password to the web view.
constexpr auto kKeyringWait = std::chrono::seconds(3);

/// The web views' proxy: the one the app's downloads take (setting, environment or system),
/// loopback excepted. The password may be in the keyring, which may wait for the user to unlock
/// it: it is asked on a thread of its own, and past kKeyringWait the web view gets the proxy
/// without it (the boot run asks again for the downloads). Main thread, before the window.
window::WebProxy web_view_proxy(
    const std::expected<std::filesystem::path, std::string>& data_dir) {
  network::EffectiveNetwork net;
  if (data_dir) {
    auto answer = std::make_shared<std::promise<network::EffectiveNetwork>>();
    auto future = answer->get_future();
    try {
      std::thread([answer, dir = *data_dir] {
        answer->set_value(network::current_network_with_password(dir));
      }).detach();
    } catch (const std::system_error&) {
      answer->set_value(network::current_network(*data_dir));
    }
    net = future.wait_for(kKeyringWait) == std::future_status::ready
              ? future.get()
              : network::current_network(*data_dir);
  }
  return as_window_proxy(net);
}

/// The toolkit's versions, and what its web views make of `web_proxy`.
ToolkitVersions runtime_toolkit_versions(const window::WebProxy& web_proxy) {
  const window::ToolkitRuntime runtime = window::toolkit_runtime_versions();
  return ToolkitVersions{runtime.toolkit, runtime.web_engine, "runtime",
                         window::web_view_proxy_use(web_proxy), &window::web_media_support};
}

/// `inner` with the "diagnostics" command answered by `diagnostics` and the Network settings
/// panel's by `network`.
window::CommandHandler with_diagnostics(window::CommandHandler inner,
                                          std::shared_ptr<DiagnosticsCommand> diagnostics,
                                          std::shared_ptr<NetworkCommands> network) {
  return [inner = std::move(inner), diagnostics = std::move(diagnostics),
          network = std::move(network)](
             const window::AppHandle& app, std::string_view command,
             const nlohmann::json& args) -> std::optional<nlohmann::json> {
    if (command == "diagnostics") return diagnostics->answer();
    if (auto answer = network->answer(command, args)) return answer;
    return inner(app, command, args);
  };
}

}  // namespace

int run_shell(BootStarter start, const BuilderHook& customise, RunOptions options) {
  // First, while this is the only thread: every child (curl, uv, the backend, WebKit's
  // processes) reaches loopback directly, whatever proxy the environment names.
  use_loopback_without_proxy();
  // The backend's lines reach the file cut as they reach the page.
  auto logs = std::make_shared<report::LogFiles>(
      report::LogLimits{.max_line_bytes = os::kMaxLinePiece});
  // First, while this is the only thread: the watchdog that stops every child should the
  // shell die without doing so itself. Without it the shell still runs.
  if (auto lifeline = os::start_lifeline(); !lifeline) {
    shell_note("warning: " + lifeline.error());
  }
  // Jobs of the backend that leave its process group are adopted here when orphaned, so the
  // exit handler can end them. Without it the shell still runs.
  if (auto adopting = os::become_child_subreaper(); !adopting) {
    shell_note("warning: " + adopting.error());
  }

  // The exit handler keeps its own references to the slot and the flag, so it sees the same
  // objects as every boot run and the supervisor.
  BootState state;
  state.folders = this_runs_folders();
  const auto& data_dir = state.folders.data;
  auto exit_child = state.backend->child;
  auto exit_flag = state.backend->shutting_down;

  const ReportWrap logged =
      into_log_files(logs, data_dir ? std::optional(*data_dir) : std::nullopt);
  const window::WebProxy web_proxy = web_view_proxy(data_dir);
  auto diagnostics = std::make_shared<DiagnosticsCommand>(
      runtime_toolkit_versions(web_proxy), state.folders.data, state.folders.resources);
  window::Builder builder;
  auto network = std::make_shared<NetworkCommands>(state.folders.data, network::system_keyring());
  builder.on_command =
      with_diagnostics(make_command_handler(start, state, logged), diagnostics, network);
  builder.setup = make_setup_hook(start, state, logged);
  builder.on_studio_page_gone = make_studio_page_gone_hook();
  builder.run_summary = [] { return launcher_memory().summary(); };
  if (customise) customise(builder, exit_child);

  auto config = build_config_on_thread(kConfigThreadStack, app_config);
  if (!config) {
    shell_note("error while building the configuration: " + config.error());
    return 101;
  }

  // Before the web views open anything in it: the data folder, the web views' own and the
  // logs are the user's alone.
  const bool in_store = os::toolkit_keeps_website_data_in_store(os::kHostOs);
  const std::vector<std::string> privacy_lines =
      data_dir ? make_folders_private(*data_dir) : std::vector<std::string>{};
  if (data_dir) {
    config->places_file = *data_dir / settings::kWindowPlacesFile;
    config->permissions_file = *data_dir / settings::kPermissionsFile;
    config->website_data = *data_dir / settings::kWebsiteDataDir;
    // Where the web engine's store holds earlier launches' origins, the window clears it once
    // (by the same marker as the folders' removal below), before the studio's cookie.
    config->clear_earlier_store = in_store;
  }
  config->inspector = options.inspect;

  config->web_proxy = web_proxy;

  // The one place the window's toolkit is chosen: the backend this build was made with.
  auto backend = window::make_window_backend(*config);
  std::expected<std::unique_ptr<window::App>, std::string> app =
      std::unexpected(backend ? std::string() : backend.error());
  if (backend) {
    app = window::build_app(std::move(builder), std::move(*config), std::move(*backend));
  }
  if (!app) {
    shell_note("error while building " + std::string(settings::kInternalName) + ": " +
                          app.error());
    return 101;
  }
  // A second launch for the same data folder only brings the running window forward, and
  // leaves the log files to the instance that runs.
  const InstanceDecision instance = decide_instance((*app)->handle(), data_dir);
  if (instance.exit_code) return *instance.exit_code;
  if (data_dir) {
    if (auto opened = logs->open(log_folder(*data_dir)); !opened) {
      shell_note("warning: no log files: " + opened.error());
    } else {
      // From here on (and for what came before) the window shell's own messages too.
      report::set_message_sink(
          [logs](std::string_view text) { logs->write(report::LogStream::Shell, text); });
    }
  }
  logs->write(report::LogStream::Shell,
              std::string(settings::kProductName) + " " + std::string(settings::kShellVersion) +
                  " started (pid " + std::to_string(::getpid()) + ")");
  for (const auto& line : privacy_lines) logs->write(report::LogStream::Shell, line);
  if (data_dir && !in_store) {
    // Only the instance that owns the data folder, and once. (A store is cleared by the
    // window, which runs in this instance only, too.)
    const auto earlier_cache = os::toolkit_cache_folder_for(
        os::kHostOs, settings::kAppIdentifier, std::getenv("XDG_CACHE_HOME"),
        std::getenv("HOME"));
    const auto earlier_data = os::toolkit_data_folder_for(os::kHostOs, *data_dir);
    for (const auto& line : window::remove_earlier_website_data(
             earlier_data.value_or(""), *data_dir / settings::kWebsiteDataDir,
             earlier_cache.value_or(""))) {
      logs->write(report::LogStream::Shell, line);
    }
  }
  if (auto watched = (*app)->quit_on_signals(kQuitSignals); !watched) {
    shell_note("error while building " + std::string(settings::kInternalName) + ": " +
                          watched.error());
    return 101;
  }
  (*app)->run([handler = make_exit_handler(exit_child, exit_flag), exit_child, logs](
                  const window::AppHandle& handle, window::RunEvent event) {
    if (event == window::RunEvent::Exiting) {
      if (auto pid = exit_child->pid()) {
        logs->write(report::LogStream::Shell,
                    "Stopping the backend (pid " + std::to_string(*pid) + ") at exit");
      }
    }
    handler(handle, event);
  });
  logs->write(report::LogStream::Shell, "Shell exiting");
  report::set_message_sink({});
  // Boot threads may still hold the files; what is queued goes to disk now.
  logs->flush();
  return 0;
}

int print_diagnostics() {
  const AppFolders folders = this_runs_folders();
  // The file alone: the report masks the password, so the keyring is not asked for it.
  const window::WebProxy web_proxy =
      as_window_proxy(folders.data ? network::current_network(*folders.data)
                                   : network::EffectiveNetwork{});
  DiagnosticsInputs inputs{folders.data, std::nullopt, runtime_toolkit_versions(web_proxy)};
  if (folders.resources) inputs.resource_dir = *folders.resources;
  const std::string text = diagnostics_report(inputs);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace zefra
