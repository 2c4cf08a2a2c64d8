// At exit, a provisioning command still running is stopped too: left running it would keep
// writing into the data folder the next launch uses.

#include <gtest/gtest.h>

#include <future>

#include "os/process/lifeline.h"
#include "provision/run_logged.h"
#include "shell/lifecycle.h"
#include "support/fake_app.h"

namespace zefra {
namespace {

using namespace std::chrono_literals;

TEST(ExitHandler, StopsAProvisioningCommandStillRunning) {
  auto app = testing::make_fake_app();
  BackendChild backend;
  auto download = std::async(std::launch::async, [&] {
    return run_logged(*app->reporter(), os::make_command("sleep", {"60"}));
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (os::watched_child_groups() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(os::watched_child_groups(), 1u) << "the command did not start";

  make_exit_handler(backend.child, backend.shutting_down)(app->handle(),
                                                          window::RunEvent::Exiting);

  if (download.wait_for(10s) != std::future_status::ready) {
    os::stop_all_children();  // let the worker finish before the test ends
    FAIL() << "the command still runs after the exit handler";
  }
  auto result = download.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Command exited with status signal: 9 (SIGKILL)");
  EXPECT_EQ(result.error().kind, CommandFailureKind::Exited);
  ASSERT_TRUE(result.error().status);
  EXPECT_EQ(result.error().status->signal(), 9);
  EXPECT_EQ(os::watched_child_groups(), 0u);
}

}  // namespace
}  // namespace zefra
