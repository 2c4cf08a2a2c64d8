#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "boot/boot_engine.h"
#include "boot_world.h"
#include "os/process/process.h"
#include "os/process/process_info.h"
#include "support/liveness.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
constexpr char kRollbackLine[] =
    "Updated studio build failed to start; rolling back to previous version...";

using BootRun = BootWorld;

TEST_F(BootRun, LaterLaunchReportsReadyLaunchAndStudioAddress) {
  make_build(packaged, listening("packaged.json"));
  make_ready_runtime();

  run_boot(boot_context(*app, state), boot_settings);

  EXPECT_EQ(steps(), (std::vector<int>{40, 86, 100}));
  const auto events = app->events();
  EXPECT_EQ(events.front()["message"], "Local AI runtime ready...");
  EXPECT_EQ(events.front()["log"], "[ 40%] Local AI runtime ready...");
  const auto rec = record("packaged.json");
  ASSERT_FALSE(rec.is_null());
  const std::string url = "http://127.0.0.1:" + port_of(rec) + "/";
  const auto last = event_with(events, "url");
  ASSERT_FALSE(last.is_null()) << "no Ready event";
  EXPECT_EQ(last["message"], "Ready");
  EXPECT_EQ(last["log"], "Studio ready at " + url);
  EXPECT_EQ(last["url"], url);
  EXPECT_TRUE(last["error"].is_null());
  EXPECT_EQ(rec["cwd"], fs::canonical(packaged).string());
  EXPECT_FALSE(state.child->empty());
}

TEST_F(BootRun, MarkerWithoutInterpreterProvisionsAgain) {
  make_build(packaged, listening("packaged.json"));
  make_ready_runtime();
  fs::remove(data / ".venv" / "bin" / "python");

  run_boot(boot_context(*app, state), boot_settings);

  // The first-launch path runs (and fails at the unreachable uv download here).
  const auto s = steps();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0], 8);
  EXPECT_EQ(s[1], 12);
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_TRUE(record("packaged.json").is_null());
}

TEST_F(BootRun, PackagedBuildTimingOutIsAnErrorWithoutRollback) {
  using namespace std::chrono_literals;
  make_build(packaged, never_listening("packaged.json"));
  make_ready_runtime();
  boot_settings.timings.boot_ready_timeout = 1s;

  run_boot(boot_context(*app, state), boot_settings);

  EXPECT_EQ(errors(),
            std::vector<std::string>{"Timed out waiting for local backend server to start."});
  EXPECT_FALSE(logged(kRollbackLine));
  EXPECT_EQ(event_with(app->events(), "error")["message"], "Setup failed");
  // The backend is left in the slot, still running.
  auto check = state.child->exit_check();
  ASSERT_TRUE(check.has_value());
  EXPECT_FALSE(check->has_value());
}

// The rollback after a failed start of a newer build: one table, one run per case.

/// A studio build a rollback case lays out.
struct RollbackBuild {
  const char* dir;  ///< under the data folder; nullptr: the packaged build
  int exit_code;    ///< 0: its backend listens at once; otherwise it exits at once with this
  const char* record;
  const char* version;
};

struct RollbackCase {
  const char* name;
  std::vector<RollbackBuild> builds = {};
  std::vector<std::string> errors = {};         ///< the errors the run reports, in order
  std::vector<const char*> started = {};        ///< records that must exist
  std::vector<const char*> never_started = {};  ///< records that must not
  const char* from_override = nullptr;  ///< a record whose backend ran in studio_override
  const char* serving = nullptr;        ///< the record of the build that is Ready at the end
  const char* same_port_as_serving = nullptr;  ///< a failed start on the serving build's port
  std::vector<const char*> gone = {};          ///< folders under the data folder removed
  std::vector<int> steps = {};                 ///< the progress steps, when checked
  const char* never_logged = nullptr;          ///< text no log line holds
};

// What GoogleTest shows for a case (instead of its bytes).
void PrintTo(const RollbackCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kExitedEarly3 = "Backend server exited early (exit status: 3). Check log above.";

const RollbackCase kRollbackCases[] = {
    {.name = "PromotedBuildThatFailsIsRolledBackOnTheSamePort",
     .builds = {{nullptr, 0, "packaged.json", "2.0.0"},
                {"studio_override_pending", 1, "pending.json", "9.0.0"}},
     .errors = {},
     .started = {"pending.json", "packaged.json"},
     .from_override = "pending.json",
     .serving = "packaged.json",
     .same_port_as_serving = "pending.json",
     // The failed override is gone and there was no earlier one to restore.
     .gone = {"studio_override", "studio_override_pending"},
     .steps = {40, 86, 100}},
    {.name = "OverridePromotedEarlierThatFailsNowIsRolledBackToThePreviousBuild",
     .builds = {{nullptr, 0, "packaged.json", "1.0.0"},
                {"studio_override", 1, "active.json", "3.0.0"},
                {"studio_override_prev", 0, "prev.json", "2.0.0"}},
     .errors = {},
     .started = {"prev.json"},
     .never_started = {"packaged.json"},
     .from_override = "prev.json",
     .serving = "prev.json",
     .gone = {"studio_override_prev"}},
    // The promoted build is older, so the packaged one runs; it fails, and because this run
    // promoted, the rollback happens all the same and the packaged build is tried once more.
    {.name = "PromotedOlderBuildStillRollsBackWhenPackagedFails",
     .builds = {{nullptr, 3, "packaged.json", "2.0.0"},
                {"studio_override_pending", 0, "pending.json", "0.1.0"}},
     .errors = {kExitedEarly3},
     .never_started = {"pending.json"}},
    // When both starts fail only the second error is shown.
    {.name = "WhenBothStartsFailOnlyTheSecondErrorIsShown",
     .builds = {{nullptr, 3, "packaged.json", "2.0.0"},
                {"studio_override_pending", 1, "pending.json", "9.0.0"}},
     .errors = {kExitedEarly3},
     .started = {"pending.json"},
     .never_logged = "exit status: 1"},
};

class Rollback : public BootWorld, public ::testing::WithParamInterface<RollbackCase> {};

TEST_P(Rollback, AfterAFailedStart) {
  const RollbackCase& c = GetParam();
  for (const auto& b : c.builds) {
    const fs::path dir = b.dir ? data / b.dir : packaged;
    make_build(dir, b.exit_code == 0 ? listening(b.record) : exiting(b.exit_code, b.record),
               b.version);
  }
  make_ready_runtime();

  run_boot(boot_context(*app, state), boot_settings);

  EXPECT_TRUE(logged(kRollbackLine));
  EXPECT_EQ(errors(), c.errors);
  for (const char* name : c.started) {
    ASSERT_FALSE(record(name).is_null()) << name;
  }
  for (const char* name : c.never_started) {
    EXPECT_TRUE(record(name).is_null()) << name;
  }
  if (c.from_override) {
    EXPECT_EQ(record(c.from_override)["cwd"], (data / "studio_override").string());
  }
  if (c.same_port_as_serving) {
    EXPECT_EQ(port_of(record(c.same_port_as_serving)), port_of(record(c.serving)));
  }
  if (c.serving) {
    EXPECT_EQ(final_url(), "http://127.0.0.1:" + port_of(record(c.serving)) + "/");
  }
  for (const char* dir : c.gone) {
    EXPECT_FALSE(fs::exists(data / dir)) << dir;
  }
  if (!c.steps.empty()) {
    EXPECT_EQ(steps(), c.steps);
  }
  if (c.never_logged) {
    for (const auto& line : app->logs()) {
      EXPECT_EQ(line.find(c.never_logged), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BootRun, Rollback, ::testing::ValuesIn(kRollbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootRun, PortFailureIsAnErrorWithoutRollback) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour sanitizer of that build checks a call's object through a pipe it
  // opens; with every descriptor in use it fails instead of the code under test. The thread
  // sanitizer's build runs this test.
  GTEST_SKIP() << "needs every file descriptor in use, which the undefined-behaviour sanitizer cannot bear";
#endif
  make_build(packaged, listening("packaged.json"));
  make_build(data / "studio_override", listening("active.json"), "9.0.0");
  make_ready_runtime();

  // Use up every descriptor so the port's socket cannot be made.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);

  run_boot(boot_context(*app, state), boot_settings);

  for (int fd : filler) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(errors(),
            std::vector<std::string>{"Port bind failed: Too many open files (os error 24)"});
  EXPECT_FALSE(logged(kRollbackLine));
  EXPECT_TRUE(state.child->empty());
}

// A retry while the earlier run's backend still runs: that backend is stopped and reaped,
// not left as a zombie until the shell exits.
TEST_F(BootRun, RetryStopsAndReapsTheBackendThePreviousRunLeft) {
  using namespace std::chrono_literals;
  make_build(packaged, never_listening("first.json"));
  make_ready_runtime();
  boot_settings.timings.boot_ready_timeout = 1s;
  run_boot(boot_context(*app, state), boot_settings);
  ASSERT_EQ(errors().size(), 1u);
  const auto first_pid = state.child->pid();
  ASSERT_TRUE(first_pid.has_value());

  make_build(packaged, listening("second.json"));
  run_boot(boot_context(*app, state), boot_settings);

  EXPECT_EQ(event_with(app->events(), "url")["message"], "Ready");
  EXPECT_NE(state.child->pid(), first_pid);
  EXPECT_EQ(::waitpid(*first_pid, nullptr, WNOHANG), -1) << "the earlier backend is unreaped";
  EXPECT_FALSE(pid_in_use(*first_pid))
      << "the earlier backend is left as a zombie";
  // Only the running backend has a record.
  EXPECT_FALSE(fs::exists(data / "backend-records" / (std::to_string(*first_pid) + ".json")));
  EXPECT_TRUE(
      fs::exists(data / "backend-records" / (std::to_string(*state.child->pid()) + ".json")));
}

// A retry after a run that reached Ready (the web process ended under the studio page, say):
// the earlier run's supervisor must leave the new run's backend alone. Before, it took a
// backend that died at once out of the slot, and the new run waited for it until its deadline
// instead of saying that it had ended.
TEST_F(BootRun, ABackendThatDiesAtOnceAfterARetryIsReportedNotWaitedFor) {
  using namespace std::chrono_literals;
  make_build(packaged, listening("first.json"));
  make_ready_runtime();
  boot_settings.timings.supervisor_poll = 1ms;  // the earlier supervisor looks very often
  run_boot(boot_context(*app, state), boot_settings);
  ASSERT_EQ(event_with(app->events(), "url")["message"], "Ready");

  make_build(packaged, exiting(3, "second.json"));
  auto retry = boot_settings;
  retry.timings.readiness_poll = 500ms;  // the run itself looks seldom
  run_boot(boot_context(*app, state), retry);

  const auto error = event_with(app->events(), "error");
  ASSERT_FALSE(error.is_null()) << "the retry did not fail";
  EXPECT_NE(error["error"].get<std::string>().find("exited early (exit status: 3)"),
            std::string::npos)
      << error.dump();
}

// A backend an earlier shell left running (it died before stopping it) is stopped at the
// start of the run, before the new backend starts.
TEST_F(BootRun, ABackendLeftByAnEarlierShellIsStoppedFirst) {
  make_build(packaged, listening("packaged.json"));
  make_ready_runtime();
  os::Command leftover_cmd{ZEFRA_FAKE_BACKEND, {"-m", "uvicorn"}, {}, {}};
  leftover_cmd.stdin_mode = leftover_cmd.stdout_mode = leftover_cmd.stderr_mode =
      os::Stdio::Null;
  auto leftover = os::spawn(leftover_cmd);
  ASSERT_TRUE(leftover) << leftover.error();
  const pid_t pid = leftover->pid();
  // A just started program shows its argument vector a moment after the spawn returns.
  std::optional<std::vector<std::string>> command_line;
  for (int i = 0; i < 500 && !command_line; ++i) {
    command_line = os::process_command_line(pid);
    if (!command_line) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto start_time = os::process_start_time(pid);
  ASSERT_TRUE(start_time && command_line);
  // As a shell that has gone since left it.
  const nlohmann::json j = {{"pid", pid},
                            {"start_time", *start_time},
                            {"command_line", *command_line},
                            {"shell_pid", 999999999},
                            {"shell_start_time", "1"}};
  fs::create_directories(data / "backend-records");
  std::ofstream(data / "backend-records" / (std::to_string(pid) + ".json")) << j.dump();

  run_boot(boot_context(*app, state), boot_settings);

  auto status = leftover->try_wait();
  ASSERT_TRUE(status && *status) << "the leftover backend still runs";
  EXPECT_EQ((*status)->signal(), SIGKILL);
  EXPECT_TRUE(logged("Stopped a backend left running by an earlier session (pid " +
                     std::to_string(leftover->pid()) + ")."));
  EXPECT_EQ(app->events().back()["message"], "Ready");
}

TEST_F(BootRun, ErrorsBeforeTheRuntimeSteps) {
  struct Case {
    const char* name;
    std::function<void(BootWorld&)> arrange;
    std::string error;
  } cases[] = {
      {"no packaged build", [](BootWorld&) {},
       "Bundled backend/frontend resources were not found inside the application package."},
      {"no data folder",
       [](BootWorld& w) {
         make_build(w.packaged, {});
         w.app->set_data_dir(std::unexpected(std::string("no home")));
       },
       "app_data_dir failed: no home"},
      {"data folder blocked by a file",
       [](BootWorld& w) {
         make_build(w.packaged, {});
         std::ofstream(w.tmp / "file") << "x";
         w.app->set_data_dir(w.tmp / "file" / "data");
       },
       "mkdir data_dir failed: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    struct Fresh : BootWorld {
      void TestBody() override {}
    } world;  // fresh folders per case
    world.SetUp();
    // The current folder must not hold a build either.
    const auto cwd = fs::current_path();
    fs::current_path(world.tmp.path());
    c.arrange(world);
    run_boot(boot_context(*world.app, world.state), world.boot_settings);
    fs::current_path(cwd);
    EXPECT_EQ(world.errors(), std::vector<std::string>{c.error}) << c.name;
    EXPECT_EQ(world.app->events().size(), 1u) << c.name;
    world.TearDown();
  }
}

}  // namespace
}  // namespace zefra::testing
