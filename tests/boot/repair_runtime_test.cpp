// "Repair runtime": what is removed and what never is, and how a repair gets along with boot
// runs, a backend in the slot and a second repair.

#include "boot/repair_runtime.h"

#include <signal.h>

#include <condition_variable>
#include <mutex>

#include "boot_world.h"
#include "common/fs_util.h"
#include "os/process/process.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void put(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(write_file(p, text));
}

TEST(RemovePrivateRuntime, TakesTheEnvironmentMarkerAndRecordOnly) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  put(data / ".venv/bin/python");
  put(data / ".venv/lib/python3.12/site-packages/torch/__init__.py");
  put(data / ".runtime_ready_v1", "ok");
  put(data / ".installed_reqs.txt", "uvicorn\n");
  const std::vector<fs::path> kept = {
      data / "runtime/uv",
      data / "runtime/ffmpeg/ffmpeg",
      data / "studio_override/requirements.txt",
      data / "studio_override_prev/requirements.txt",
      data / "studio_override_pending/requirements.txt",
      data / "projects/scene-cuts.json",
      data / ".venv-notes.txt",
      data / "network.json",  // the user's network settings
  };
  for (const auto& p : kept) put(p);

  ASSERT_TRUE(remove_private_runtime(data));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / ".venv")));
  EXPECT_FALSE(fs::exists(data / ".runtime_ready_v1"));
  EXPECT_FALSE(fs::exists(data / ".installed_reqs.txt"));
  for (const auto& p : kept) EXPECT_TRUE(is_regular_file_follow(p)) << p;

  // Nothing left to remove is no error: a second repair is as good as the first.
  EXPECT_TRUE(remove_private_runtime(data));
}

TEST(RemovePrivateRuntime, LinksAreRemovedNotFollowed) {
  TempDir tmp;
  const fs::path data = tmp / "data", elsewhere = tmp / "elsewhere";
  put(elsewhere / "env/bin/python");
  put(elsewhere / "marker", "ok");
  fs::create_directories(data);
  fs::create_directory_symlink(elsewhere / "env", data / ".venv");
  fs::create_symlink(elsewhere / "marker", data / ".runtime_ready_v1");

  ASSERT_TRUE(remove_private_runtime(data));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / ".venv")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / ".runtime_ready_v1")));
  EXPECT_TRUE(is_regular_file_follow(elsewhere / "env/bin/python"));
  EXPECT_TRUE(is_regular_file_follow(elsewhere / "marker"));
}

/// Records the runs a repair starts, and whether the gate admitted each.
struct RunRecorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> admitted;
  RunStarter fn() {
    return [this](const BootContext& ctx) {
      const BootRunScope scope(ctx.state.gate);
      std::lock_guard lock(mutex);
      admitted.push_back(scope.admitted());
      changed.notify_all();
    };
  }
  std::size_t started() {
    std::lock_guard lock(mutex);
    return admitted.size();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return admitted.size() >= n; });
  }
};

class Repair : public BootWorld {
 protected:
  std::shared_ptr<RuntimeGate> gate = std::make_shared<RuntimeGate>();
  RunRecorder runs;
  void SetUp() override {
    BootWorld::SetUp();
    make_ready_runtime();
  }
  bool logged_part(std::string_view part) {
    for (const auto& l : app->logs()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(Repair, WaitsForTheRunningRunStopsTheBackendThenStartsANewRun) {
  // A backend from the environment in the slot, and a boot run still going.
  auto sleeper = os::spawn(os::make_command("sleep", {"600"}));
  ASSERT_TRUE(sleeper) << sleeper.error();
  const pid_t backend = sleeper->pid();
  state.child->store_after_first_start(std::move(*sleeper));
  ASSERT_TRUE(gate->enter_run());

  ASSERT_TRUE(start_runtime_repair(boot_context(*app, state, gate), runs.fn()));
  // A second repair, and a run asked for meanwhile, are turned away.
  EXPECT_FALSE(start_runtime_repair(boot_context(*app, state, gate), runs.fn()));
  EXPECT_TRUE(logged_part("A runtime repair is already under way."));
  EXPECT_FALSE(gate->enter_run());

  // The repair waits for the running run and has removed nothing yet.
  ASSERT_TRUE(app->wait_for(
      [](const auto& events) {
        for (const auto& e : events) {
          if (e["log"] == "Waiting for the running setup to end...") return true;
        }
        return false;
      },
      20s));
  EXPECT_TRUE(fs::exists(data / ".runtime_ready_v1"));
  EXPECT_FALSE(state.child->empty());
  EXPECT_EQ(runs.started(), 0u);

  gate->leave_run();  // the running run ends; only now may the repair remove anything
  ASSERT_TRUE(runs.wait_for(1)) << "the repair never started its run";
  EXPECT_EQ(runs.admitted, std::vector<bool>{true});
  EXPECT_TRUE(state.child->empty());
  EXPECT_NE(::kill(backend, 0), 0) << "the backend outlived the repair";
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / ".venv")));
  EXPECT_FALSE(fs::exists(data / ".runtime_ready_v1"));
  EXPECT_FALSE(fs::exists(data / ".installed_reqs.txt"));
  EXPECT_TRUE(is_regular_file_follow(data / "runtime/ffmpeg/ffmpeg"));
  EXPECT_TRUE(errors().empty());
  bool announced = false;
  for (const auto& e : app->events()) announced |= e["message"] == "Repairing local AI runtime...";
  EXPECT_TRUE(announced);
  // The gate is free again for the next repair.
  EXPECT_TRUE(gate->try_begin_repair());
}

TEST_F(Repair, FailureIsReportedAndStartsNothing) {
  // A folder with content where the record should be: it cannot be removed as a file.
  fs::remove(data / ".installed_reqs.txt");
  put(data / ".installed_reqs.txt/inside");
  ASSERT_TRUE(start_runtime_repair(boot_context(*app, state, gate), runs.fn()));
  ASSERT_TRUE(app->wait_for(
      [](const auto& events) { return !events.empty() && events.back()["error"].is_string(); },
      20s));
  EXPECT_TRUE(errors()[0].starts_with("Runtime repair failed: could not remove " +
                                      (data / ".installed_reqs.txt").string()))
      << errors()[0];
  EXPECT_EQ(runs.started(), 0u);
  EXPECT_FALSE(fs::exists(data / ".runtime_ready_v1"));  // the marker went first
  EXPECT_TRUE(gate->try_begin_repair());
}

TEST_F(Repair, WithoutAGateNothingHappens) {
  auto bare = make_fake_app();
  bare->set_data_dir(data);
  EXPECT_FALSE(start_runtime_repair(boot_context(*bare, state, nullptr), runs.fn()));
  EXPECT_TRUE(fs::exists(data / ".runtime_ready_v1"));
}

}  // namespace
}  // namespace zefra::testing
