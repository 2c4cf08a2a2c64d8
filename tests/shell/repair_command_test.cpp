// The page command `repair_runtime`: answered at once with whether a repair started, and
// ending in a boot run through the same starter as `retry_boot`.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "boot/repair_runtime.h"
#include "common/fs_util.h"
#include "shell/lifecycle.h"
#include "support/fake_app.h"
#include "support/scratch.h"

namespace zefra {
namespace {

using namespace std::chrono_literals;

TEST(RepairCommand, StartsOneRepairThatEndsInABootRun) {
  testing::TempDir tmp;
  auto app = testing::make_fake_app();
  app->set_data_dir(tmp / "data");
  std::filesystem::create_directories(tmp / "data");
  ASSERT_TRUE(write_file(tmp / "data" / ".runtime_ready_v1", "ok"));
  auto runs = std::make_shared<std::atomic<int>>(0);
  const BootStarter count = [runs](const BootContext&) { ++*runs; };
  BootState state;
  state.folders = app->folders();
  auto handler = make_command_handler(count, state);

  const auto first = handler(app->handle(), "repair_runtime", nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (nlohmann::json{{"started", true}}));
  // The run comes once the repair has removed the runtime.
  for (int i = 0; i < 400 && runs->load() == 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs->load(), 1);
  EXPECT_FALSE(std::filesystem::exists(tmp / "data" / ".runtime_ready_v1"));

  // Without the gate (nothing to coordinate with) the shell refuses instead of guessing.
  auto bare = testing::make_fake_app();
  auto ungated =
      make_command_handler(count, BootState{std::make_shared<BackendChild>(), nullptr, {}});
  EXPECT_EQ(*ungated(bare->handle(), "repair_runtime", nullptr),
            (nlohmann::json{{"started", false}}));
  // Names close to it are not it.
  for (const char* name : {"repair", "Repair_Runtime", "repair_runtime "}) {
    EXPECT_FALSE(handler(app->handle(), name, nullptr)) << name;
  }
}

}  // namespace
}  // namespace zefra
