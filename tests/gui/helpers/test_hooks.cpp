#include "gui/helpers/test_hooks.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "backend/backend_launch.h"
#include "boot/backend_start.h"
#include "boot/boot_engine.h"
#include "boot/update_supervisor.h"
#include "common/fs_util.h"
#include "gui/helpers/web_view_hooks.h"
#include "os/process/process.h"
#include "shell/boot_event.h"

namespace zefra::test_hooks {
namespace {

std::mutex g_log_mutex;
std::atomic<bool> g_reported{false};
std::atomic<int> g_boots{0};

void log_line(const std::string& line) {
  const char* path = std::getenv("ZEFRA_TEST_HOOK_LOG");
  if (!path) return;
  std::lock_guard lock(g_log_mutex);
  std::ofstream(path, std::ios::app) << line << '\n' << std::flush;
}

void start_probe(window::AppHandle app) {
  const char* path = std::getenv("ZEFRA_TEST_PROBE");
  if (!path) return;
  auto script = read_file(path);
  if (!script) {
    log_line("probe-error " + script.error());
    return;
  }
  std::thread([app = std::move(app), script = *script] {
    for (int i = 0; i < 1200 && !g_reported.load(); ++i) {
      if (auto window = app.get_window("main")) (void)window->eval(script);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }).detach();
}

void start_slot_child(ChildSlot& slot) {
  const char* flag = std::getenv("ZEFRA_TEST_SLOT_CHILD");
  if (!flag || *flag == '\0') return;
  // "1": a long sleep; an absolute path: that program, e.g. the fake backend told through
  // the inherited environment what to do.
  os::Command sleeper;
  if (std::string(flag) == "1") {
    sleeper.program = "sleep";
    sleeper.args = {"600"};
  } else {
    sleeper.program = flag;
  }
  sleeper.stdin_mode = os::Stdio::Null;
  auto child = os::spawn(sleeper);
  if (!child) {
    log_line("slot-error " + child.error());
    return;
  }
  const pid_t pid = child->pid();
  slot.store_after_first_start(std::move(*child));
  log_line("slot-pid " + std::to_string(pid));
}

// The end of a boot run without its provisioning: the real start of the backend of `dir`, the
// real supervisor, the Ready event. Runs on its own thread.
void backend_boot(const BootContext& ctx, const std::filesystem::path& python,
                  const std::filesystem::path& dir) {
  const report::Reporter& report = *ctx.report;
  const auto& data_dir = ctx.state.folders.data;
  if (!data_dir) return report.error(report::fail(data_dir.error()));
  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  const std::shared_ptr<BackendChild>& state = ctx.state.backend;
  const std::uint64_t run = ++*state->boot_runs;
  report.step(report::Step::LaunchingServer);
  auto port = pick_free_port();
  if (!port) return report.error(port.error());
  BackendStart start{ctx.report,         python, *data_dir, std::nullopt, *port,
                     state->child,       state->shutting_down,
                     std::chrono::seconds(20), std::chrono::milliseconds(50)};
  if (auto started = start_on_free_port(start, dir, SlotStore::AfterFirstStart); !started) {
    return report.error(started.error());
  }
  auto supervised = start_update_supervisor(ctx, dir, *data_dir, *data_dir / "runtime", python,
                                            std::nullopt, start.port,
                                            settings::default_boot_settings(), run);
  if (!supervised) return report.error(supervised.error());
  report.ready("http://127.0.0.1:" + std::to_string(start.port) + "/");
}

}  // namespace

BootStarter boot_starter() {
  const char* backend_dir = std::getenv("ZEFRA_TEST_BACKEND_DIR");
  const char* backend_python = std::getenv("ZEFRA_TEST_BACKEND_PYTHON");
  if (backend_dir && backend_python) {
    return [dir = std::filesystem::path(backend_dir),
            python = std::filesystem::path(backend_python)](const BootContext& ctx) {
      log_line("boot " + std::to_string(++g_boots));
      std::thread([ctx, dir, python] { backend_boot(ctx, python, dir); }).detach();
    };
  }
  if (const char* real = std::getenv("ZEFRA_TEST_REAL_BOOT"); real && std::string(real) == "1") {
    return [](const BootContext& ctx) {
      log_line("boot " + std::to_string(++g_boots));
      boot_engine(ctx);
    };
  }
  return [](const BootContext& ctx) {
    const window::AppHandle app = ctx.app;
    const int n = ++g_boots;
    log_line("boot " + std::to_string(n));
    std::thread([app = std::move(app), n] {
      emit_step(app, 86, "Launching local GPU server...");
      emit_log(app, "test boot " + std::to_string(n));
      if (std::getenv("ZEFRA_TEST_BOOT_ERROR")) {
        emit_step(app, 40, "Downloading FFmpeg...");
        for (int i = 1; i <= 3; ++i) emit_log(app, "test line " + std::to_string(i));
        emit_err(app, report::Failure{report::FailureKind::FfmpegDownload,
                                      "FFmpeg download failed: test server refused", std::nullopt});
        return;
      }
      // A run that ends the real way: the Ready event with the studio's address.
      if (const char* url = std::getenv("ZEFRA_TEST_STUDIO_URL")) {
        emit_ready(app, url);
      }
    }).detach();
  };
}

void install(window::Builder& builder, std::shared_ptr<ChildSlot> slot) {
  builder.on_command = [inner = builder.on_command](
                           const window::AppHandle& app, std::string_view command,
                           const nlohmann::json& args) -> std::optional<nlohmann::json> {
    if (command == "test_note") {
      log_line("note " + args.dump());
      return nlohmann::json(nullptr);
    }
    if (command == "test_report") {
      log_line("report " + args.dump());
      g_reported = true;
      return nlohmann::json(nullptr);
    }
    auto answer = inner(app, command, args);
    // Every launcher document asks for its state once it loads: logged apart, so that
    // "command" lines stay the commands a page was driven to send.
    if (command == "launcher_state") {
      log_line("state " + (answer ? answer->dump() : std::string("unhandled")));
      return answer;
    }
    log_line("command " + std::string(command) + " " + (answer ? answer->dump() : "unhandled"));
    return answer;
  };
  builder.setup = [inner = builder.setup, slot = std::move(slot)](const window::AppHandle& app) {
    start_slot_child(*slot);
    inner(app);
    install_web_view_hooks(&log_line);
    start_probe(app);
  };
}

}  // namespace zefra::test_hooks
