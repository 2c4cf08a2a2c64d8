#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "backend/backend_launch.h"
#include "boot/backend_start.h"
#include "boot/boot_engine.h"
#include "boot/update_supervisor.h"
#include "boot_world.h"
#include "os/listening_socket.h"
#include "os/posix_calls.h"
#include "support/bounded_child.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Supervisor : public BootWorld {
 public:
  std::uint16_t port = 0;

  void SetUp() override {
    BootWorld::SetUp();
    fs::create_directories(data);
    auto p = pick_free_port();
    ASSERT_TRUE(p.has_value());
    port = *p;
  }

  void TearDown() override {
    state.shutting_down->store(true);
    BootWorld::TearDown();
    // Give the supervisor thread its last tick before the folders go.
    std::this_thread::sleep_for(2 * boot_settings.timings.supervisor_poll);
  }

  /// Puts a running backend into the slot that ends as `knobs` say (it runs in a folder
  /// without settings file, so only these knobs count).
  void store_backend(const Knobs& knobs) {
    const fs::path cwd = tmp / "first";
    fs::create_directories(cwd);
    os::Command cmd{ZEFRA_FAKE_BACKEND, {}, cwd, {}};
    cmd.env_set.assign(knobs.begin(), knobs.end());
    cmd.stdout_mode = cmd.stderr_mode = os::Stdio::Null;
    auto proc = spawn_in_group(cmd);
    ASSERT_TRUE(proc.has_value()) << proc.error();
    state.child->store_after_first_start(std::move(*proc));
  }

  void start_supervisor() {
    auto started =
        start_update_supervisor(boot_context(*app, state), packaged, data, data / "runtime", ZEFRA_FAKE_BACKEND,
                                std::nullopt, port, boot_settings, state.boot_runs->load());
    ASSERT_TRUE(started.has_value());
  }

  /// Waits until `name` has been recorded by a backend start.
  bool wait_record(const std::string& name, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!record(name).is_null()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

/// How many live processes have `dir` as their working folder.
int processes_in(const fs::path& dir) {
  int count = 0;
  std::error_code ec;
  // linux-only: a process's working folder is its /proc/<pid>/cwd link (macOS: proc_pidinfo).
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path() / "cwd", link_ec) == dir) ++count;
  }
  return count;
}

Knobs exit_with(int code) {
  return {{"FAKE_BACKEND_EXIT_AFTER_MS", "100"}, {"FAKE_BACKEND_EXIT_CODE", std::to_string(code)}};
}

TEST_F(Supervisor, ExitCode42RestartsTheSameBuildOnTheSamePort) {
  make_build(packaged, listening("packaged.json"));
  std::ofstream(data / ".installed_reqs.txt") << "uvicorn\n";
  store_backend(exit_with(42));
  const auto first_pid = state.child->pid();
  start_supervisor();

  ASSERT_TRUE(wait_record("packaged.json"));
  const auto rec = record("packaged.json");
  EXPECT_EQ(port_of(rec), std::to_string(port));
  EXPECT_EQ(rec["cwd"], packaged.string());
  // The restarted backend takes the slot (on a loaded machine under a sanitizer that can take
  // longer than the record's writing did).
  auto pid = state.child->pid();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((!pid || pid == first_pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    pid = state.child->pid();
  }
  ASSERT_TRUE(pid.has_value());
  EXPECT_NE(pid, first_pid);
  EXPECT_FALSE(fs::exists(data / "studio_override"));
  // Nothing is reported to the page.
  EXPECT_TRUE(app->events().empty());
  // The restarted backend has a secret of its own, and the window has it too.
  const auto secrets = app->studio_secrets();
  ASSERT_EQ(secrets.size(), 1u);
  EXPECT_EQ(secrets[0].first, "http://127.0.0.1:" + std::to_string(port) + "/");
  bool in_env = false;
  for (const auto& entry : rec["env"]) {
    in_env = in_env || entry == "ZEFRA_SESSION_SECRET=" + secrets[0].second;
  }
  EXPECT_TRUE(in_env) << "the restarted backend was not given the window's secret";
}

TEST_F(Supervisor, ExitCode42PromotesAWaitingBuildAndInstallsNothingWhenRequirementsMatch) {
  make_build(packaged, listening("packaged.json"));
  make_build(data / "studio_override_pending", listening("pending.json"), "9.0.0");
  std::ofstream(data / ".installed_reqs.txt") << "uvicorn\n";
  store_backend(exit_with(42));
  start_supervisor();

  ASSERT_TRUE(wait_record("pending.json"));
  EXPECT_EQ(record("pending.json")["cwd"], (data / "studio_override").string());
  EXPECT_EQ(port_of(record("pending.json")), std::to_string(port));
  EXPECT_FALSE(fs::exists(data / "studio_override_pending"));
  EXPECT_TRUE(record("packaged.json").is_null());
}

/// A program that is not ours listening on 127.0.0.1:port (this test process).
class Squatter {
 public:
  explicit Squatter(std::uint16_t port) : fd_(os::cloexec_socket(AF_INET, SOCK_STREAM)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             ::listen(fd_.get(), 16) == 0;
  }
  bool bound() const { return bound_; }

 private:
  os::UniqueFd fd_;
  bool bound_ = false;
};

// Between the old backend's end and the restart another program took the port. A connect
// to it succeeds, but the restart goes to a fresh port and the window follows it there.
TEST_F(Supervisor, PortTakenByAnotherProgramMovesTheRestartAndTheWindowToAFreshPort) {
  make_build(packaged, listening("packaged.json"));
  std::ofstream(data / ".installed_reqs.txt") << "uvicorn\n";
  Squatter squatter(port);
  ASSERT_TRUE(squatter.bound());
  store_backend(exit_with(42));
  start_supervisor();

  ASSERT_TRUE(wait_record("packaged.json"));
  const std::string new_port = port_of(record("packaged.json"));
  ASSERT_NE(new_port, std::to_string(port)) << "the restart went to the squatter's port";
  const std::string new_url = "http://127.0.0.1:" + new_port + "/";
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (app->navigations().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(app->navigations(), std::vector<std::string>{new_url})
      << "the window must follow the backend to its new port, and go nowhere else";
  // The window only goes to the studio origin of the current run: the new one is allowed
  // before the page is sent there.
  const auto calls = app->main_window_calls();
  const auto allowed = std::find(calls.begin(), calls.end(), "allow " + new_url);
  EXPECT_TRUE(allowed != calls.end() &&
              std::find(allowed, calls.end(), "navigate " + new_url) != calls.end())
      << "the window was sent to " << new_url << " before it was allowed there";
  // Where the window went, our restarted backend is the listener.
  const auto pid = state.child->pid();
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(os::port_listener(static_cast<std::uint16_t>(std::stoi(new_port)), *pid),
            os::PortListener::InTree);
  // The log says who held the port: this test program.
  const std::string said = "Port " + std::to_string(port) + " is taken by ";
  bool named = false;
  for (const auto& line : app->logs()) {
    if (line.starts_with(said) &&
        line.find("(pid " + std::to_string(::getpid()) + ")") != std::string::npos) {
      named = true;
    }
  }
  EXPECT_TRUE(named) << "no log line names the program holding port " << port;
}

TEST_F(Supervisor, PromotedBuildThatNeverListensIsRolledBack) {
  boot_settings.timings.restart_ready_timeout = 1s;
  make_build(packaged, listening("packaged.json"));
  make_build(data / "studio_override", listening("previous.json"), "3.0.0");
  make_build(data / "studio_override_pending", never_listening("pending.json"), "9.0.0");
  std::ofstream(data / ".installed_reqs.txt") << "uvicorn\n";
  store_backend(exit_with(42));
  start_supervisor();

  ASSERT_TRUE(wait_record("pending.json"));
  const pid_t failed_pid = record("pending.json")["pid"].get<pid_t>();
  ASSERT_TRUE(wait_record("previous.json", 5s));
  // The previous override is active again and serves on the same port.
  EXPECT_EQ(record("previous.json")["cwd"], (data / "studio_override").string());
  EXPECT_EQ(port_of(record("previous.json")), std::to_string(port));
  EXPECT_FALSE(fs::exists(data / "studio_override_prev"));
  EXPECT_TRUE(record("packaged.json").is_null());
  // Killed and reaped by the rollback: no such process any more.
  EXPECT_NE(::kill(failed_pid, 0), 0) << "the failed build still runs";
}

// A restart that cannot bring the studio up leaves no dead page behind: the launcher comes
// back with the error (and so Retry), and the old origin stays withdrawn.
TEST_F(Supervisor, RestartThatFailsBringsBackTheLauncherWithTheError) {
  boot_settings.timings.restart_ready_timeout = 1s;
  make_build(packaged, never_listening("packaged.json"));
  std::ofstream(data / ".installed_reqs.txt") << "uvicorn\n";
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  store_backend(exit_with(42));
  start_supervisor();

  ASSERT_TRUE(app->wait_for(
      [](const std::vector<nlohmann::json>& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const auto& e) { return e["error"].is_string(); });
      },
      10s));
  const auto events = app->events();
  const auto error = *std::find_if(events.begin(), events.end(),
                                   [](const auto& e) { return e["error"].is_string(); });
  EXPECT_TRUE(error["error"].get<std::string>().starts_with("The studio could not be restarted: "))
      << error.dump();
  auto calls = app->main_window_calls();
  std::erase(calls, "event");
  // Withdrawing twice (on the end, and again with the launcher) is no change.
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"withdraw " + url, "launcher"}));
}

TEST_F(Supervisor, AnyOtherEndEmptiesTheSlotAndRestartsNothing) {
  make_build(packaged, listening("packaged.json"));
  struct Case {
    const char* name;
    Knobs knobs;
    bool kill_from_outside;
  } cases[] = {
      {"exit 0", exit_with(0), false},
      {"exit 1", exit_with(1), false},
      {"SIGKILL from outside", {}, true},
      {"signal with a number like a restart",
       {{"FAKE_BACKEND_EXIT_AFTER_MS", "100"}, {"FAKE_BACKEND_SIGNAL", "15"}},
       false},
  };
  start_supervisor();
  for (const auto& c : cases) {
    store_backend(c.knobs);
    if (c.kill_from_outside) ::kill(*state.child->pid(), SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!state.child->empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(state.child->empty()) << c.name;
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(state.child->empty()) << c.name;
    EXPECT_TRUE(record("packaged.json").is_null()) << c.name;
  }
}

// The decision after the backend's end, through the product's own start (its output reaches
// the page bridge): a restart it asked for, the stopped screen for any other end, nothing
// while quitting. Every case withdraws the studio origin before anything else reaches the
// window.
TEST_F(Supervisor, EndDecidesBetweenRestartStoppedScreenAndNothing) {
  make_build(packaged, listening("packaged.json"));
  std::ofstream(data / ".installed_reqs.txt") << "uvicorn\n";
  std::string many;  // more lines than the screen keeps
  for (int i = 0; i < 60; ++i) many += "many " + std::to_string(i) + "\\n";
  // Writes `out` on standard error, then ends as `end` says after a moment.
  const auto ends = [](std::string out, Knobs end) {
    end.emplace_back("FAKE_BACKEND_STDERR", std::move(out));
    end.emplace_back("FAKE_BACKEND_EXIT_AFTER_MS", "300");
    return end;
  };
  std::vector<std::string> last_50;
  for (int i = 10; i < 60; ++i) last_50.push_back("many " + std::to_string(i));
  struct Case {
    const char* name;
    Knobs knobs;
    bool kill_from_outside, quitting;
    const char* reason;  // of the stopped screen; null: no screen
    std::vector<std::string> lines;
  } cases[] = {
      {"exit 1", ends("boom a\\nboom b", {{"FAKE_BACKEND_EXIT_CODE", "1"}}), false, false,
       "exit code 1", {"boom a", "boom b"}},
      {"exit 0", ends("bye", {}), false, false, "exit code 0", {"bye"}},
      {"SIGKILL from outside", {{"FAKE_BACKEND_STDERR", many}}, true, false, "SIGKILL", last_50},
      {"SIGTERM by itself", ends("term", {{"FAKE_BACKEND_SIGNAL", "15"}}), false, false,
       "SIGTERM", {"term"}},
      {"exit 42", ends("update", {{"FAKE_BACKEND_EXIT_CODE", "42"}}), false, false, nullptr, {}},
      {"exit 1 while quitting", ends("late", {{"FAKE_BACKEND_EXIT_CODE", "1"}}), false, true,
       nullptr, {}},
  };
  const BootContext ctx = boot_context(*app, state);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  const fs::path build = tmp / "running";
  ASSERT_TRUE(start_update_supervisor(ctx, packaged, data, data / "runtime", ZEFRA_FAKE_BACKEND,
                                      std::nullopt, port, boot_settings, state.boot_runs->load())
                  .has_value());
  std::size_t screens = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.shutting_down->store(false);
    state.child->take_and_stop();
    fs::remove(tmp / "packaged.json");
    make_build(build, c.knobs);
    // The server's launch step starts the output the screen shows.
    ctx.report->step(report::Step::LaunchingServer);
    const std::size_t calls_before = app->main_window_calls().size();
    auto proc = spawn_backend_process(ctx.report, ZEFRA_FAKE_BACKEND, build, data, std::nullopt,
                                      port);
    ASSERT_TRUE(proc.has_value());
    if (c.quitting) state.shutting_down->store(true);
    state.child->store_after_first_start(std::move(*proc));
    const std::string last_line = c.lines.empty() ? "" : c.lines.back();
    if (c.kill_from_outside) {
      ASSERT_TRUE(app->wait_for([&](const auto&) { return logged(last_line); }, 5s));
      ::kill(*state.child->pid(), SIGKILL);
    }
    if (c.reason) {
      ASSERT_TRUE(app->wait_for(
          [&](const std::vector<nlohmann::json>& events) {
            return std::count_if(events.begin(), events.end(), [](const auto& e) {
                     return e.contains("stopped");
                   }) == static_cast<long>(screens + 1);
          },
          5s));
      ++screens;
      const auto events = app->events();
      const auto screen = *std::find_if(events.rbegin(), events.rend(),
                                        [](const auto& e) { return e.contains("stopped"); });
      EXPECT_EQ(screen["stopped"]["reason"], c.reason);
      EXPECT_EQ(screen["stopped"]["lines"].get<std::vector<std::string>>(), c.lines);
      EXPECT_EQ(screen["log"], std::string("The studio stopped unexpectedly (") + c.reason + ").");
      EXPECT_TRUE(screen["error"].is_null()) << "the stopped screen is not a failed setup";
      // The origin goes first, then the launcher is loaded, then the screen is sent.
      auto calls = app->main_window_calls();
      calls.erase(calls.begin(), calls.begin() + static_cast<long>(calls_before));
      std::erase(calls, "event");
      EXPECT_EQ(calls, (std::vector<std::string>{"withdraw " + url, "launcher"}));
      EXPECT_TRUE(record("packaged.json").is_null()) << "restarted without being asked";
    } else if (!c.quitting) {
      // The restart it asked for: withdrawn while it was down, allowed again once up.
      ASSERT_TRUE(wait_record("packaged.json"));
      ASSERT_TRUE(app->wait_for(
          [&](const auto&) { return app->main_window_calls().back() == "allow " + url; }, 5s));
      auto calls = app->main_window_calls();
      calls.erase(calls.begin(), calls.begin() + static_cast<long>(calls_before));
      std::erase(calls, "event");
      EXPECT_EQ(calls, (std::vector<std::string>{"withdraw " + url, "allow " + url}));
    } else {
      const auto deadline = std::chrono::steady_clock::now() + 3s;
      while (!state.child->empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
      }
      // Quitting: the slot is not looked at for a screen; nothing reaches the window.
      std::this_thread::sleep_for(4 * boot_settings.timings.supervisor_poll);
      auto calls = app->main_window_calls();
      calls.erase(calls.begin(), calls.begin() + static_cast<long>(calls_before));
      std::erase(calls, "event");
      EXPECT_TRUE(calls.empty());
    }
  }
  EXPECT_EQ(screens, 4u);
}

TEST_F(Supervisor, NoRestartOnceShuttingDown) {
  make_build(packaged, listening("packaged.json"));
  store_backend(exit_with(42));
  start_supervisor();
  state.shutting_down->store(true);
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(record("packaged.json").is_null());
}

TEST_F(Supervisor, BackendStoredAfterTheExitHandlerRanIsStoppedAtOnce) {
  make_build(packaged, listening("late.json"));
  state.shutting_down->store(true);
  BackendStart start{app->reporter(), ZEFRA_FAKE_BACKEND,  data, std::nullopt, port,
                     state.child,   state.shutting_down, 5s,   20ms};
  auto result = start_and_wait(start, packaged, SlotStore::AfterRestart);
  EXPECT_FALSE(result.has_value());
  EXPECT_TRUE(state.child->empty());
  // Stopped and reaped: no process is left working in the build folder.
  EXPECT_EQ(processes_in(packaged), 0);
}

}  // namespace
}  // namespace zefra::testing
