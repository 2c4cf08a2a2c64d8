// Quitting while a backend start is under way: the start fails with "The application is
// shutting down." or sees its backend killed, and neither the boot run nor the supervisor may
// take that for a failed build (no rollback, no other backend, nothing reported).
#include <thread>

#include "backend/backend_launch.h"
#include "boot/boot_engine.h"
#include "boot/update_supervisor.h"
#include "boot_world.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr char kRollbackLine[] =
    "Updated studio build failed to start; rolling back to previous version...";

class QuitDuringStart : public BootWorld {
 public:
  /// Waits until the backend of `name` has recorded its start.
  bool wait_record(const std::string& name, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!record(name).is_null()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  /// What the exit handler does when the window closes.
  void quit() {
    state.shutting_down->store(true);
    state.child->take_and_stop();
  }
  /// The marker of the build in `slot`, or empty when there is none.
  std::string build_in(const std::string& slot) {
    std::ifstream in(data / slot / "fake_backend.env");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    return all;
  }
};

TEST_F(QuitDuringStart, BootRunEndsQuietlyAndLeavesTheOverrideAlone) {
  boot_settings.timings.boot_ready_timeout = 1s;
  make_build(packaged, listening("packaged.json"), "1.0.0");
  make_build(data / "studio_override", never_listening("active.json"), "3.0.0");
  make_build(data / "studio_override_prev", listening("prev.json"), "2.0.0");
  make_ready_runtime();
  const std::string active_before = build_in("studio_override");
  const std::string prev_before = build_in("studio_override_prev");

  std::thread run([&] { run_boot(boot_context(*app, state), boot_settings); });
  const bool started = wait_record("active.json");
  quit();
  run.join();
  ASSERT_TRUE(started) << "the override's backend never started";

  EXPECT_FALSE(logged(kRollbackLine));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(build_in("studio_override"), active_before);
  EXPECT_EQ(build_in("studio_override_prev"), prev_before);
  EXPECT_TRUE(record("prev.json").is_null()) << "a second backend was started";
  EXPECT_TRUE(record("packaged.json").is_null()) << "a second backend was started";
  EXPECT_TRUE(state.child->empty());
  EXPECT_NE(app->events().back()["message"], "Ready");
}

TEST_F(QuitDuringStart, SupervisorRestartEndsQuietlyAndLeavesThePromotedBuildAlone) {
  boot_settings.timings.restart_ready_timeout = 1s;
  fs::create_directories(data);
  auto port = pick_free_port();
  ASSERT_TRUE(port.has_value());
  make_build(packaged, listening("packaged.json"));
  make_build(data / "studio_override", listening("previous.json"), "3.0.0");
  make_build(data / "studio_override_pending", never_listening("pending.json"), "9.0.0");
  std::ofstream(data / ".installed_reqs.txt") << "uvicorn\n";
  const std::string pending_build = build_in("studio_override_pending");
  const std::string active_build = build_in("studio_override");

  // A running backend that asks for a restart.
  os::Command cmd{ZEFRA_FAKE_BACKEND, {}, tmp.path(), {}};
  cmd.env_set = {{"FAKE_BACKEND_EXIT_AFTER_MS", "100"}, {"FAKE_BACKEND_EXIT_CODE", "42"}};
  cmd.stdout_mode = cmd.stderr_mode = os::Stdio::Null;
  auto proc = os::spawn(cmd);
  ASSERT_TRUE(proc.has_value()) << proc.error();
  state.child->store_after_first_start(std::move(*proc));
  ASSERT_TRUE(start_update_supervisor(boot_context(*app, state), packaged, data, data / "runtime",
                                      ZEFRA_FAKE_BACKEND, std::nullopt, *port, boot_settings,
                                      state.boot_runs->load()));

  const bool started = wait_record("pending.json");
  quit();
  // Past the restart's deadline and a few supervisor ticks: a rollback would have happened.
  std::this_thread::sleep_for(boot_settings.timings.restart_ready_timeout + 500ms);
  ASSERT_TRUE(started) << "the promoted build was never started";

  EXPECT_EQ(build_in("studio_override"), pending_build);
  EXPECT_EQ(build_in("studio_override_prev"), active_build);
  EXPECT_TRUE(record("previous.json").is_null()) << "the previous build was started again";
  EXPECT_TRUE(state.child->empty());
}

}  // namespace
}  // namespace zefra::testing
