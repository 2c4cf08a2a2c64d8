// The readiness wait acts on the backend's own announcement: a line on its standard error
// tries the port at once, so a listening backend is noticed long before the next poll.

#include <gtest/gtest.h>

#include "backend/backend_launch.h"
#include "backend/test_util.h"
#include "backend/wait_for_backend.h"
#include "boot/backend_start.h"
#include "support/fake_app.h"

namespace zefra {
namespace {

using namespace std::chrono_literals;

// Polls far apart: only the announcement can make the wait succeed before its deadline.
constexpr auto kSlowPoll = 10000ms;
constexpr auto kDeadline = 5s;

const testing::Knobs kAnnouncesAfterListening = {
    {"FAKE_BACKEND_LISTEN_AFTER_MS", "1500"},
    {"FAKE_BACKEND_ANNOUNCE", "INFO:     Uvicorn running on http://127.0.0.1 (Press CTRL+C)\\n"}};

std::uint16_t free_port() {
  auto port = pick_free_port();
  if (!port) throw std::runtime_error(port.error().text);
  return *port;
}

TEST(ReadinessAnnouncement, AStandardErrorLineBringsTheAttemptForwardAndWithoutItThePollDecides) {
  testing::TempDir dir;
  testing::write_fake_settings(dir.path(), kAnnouncesAfterListening);
  auto app = testing::make_fake_app();
  for (const bool with_bell : {true, false}) {
    SCOPED_TRACE(with_bell ? "with the bell" : "without the bell");
    const std::uint16_t port = free_port();
    auto bell = with_bell ? std::make_shared<ReadinessBell>() : nullptr;
    auto process = spawn_backend_process(app->reporter(), ZEFRA_FAKE_BACKEND, dir.path(), dir.path(),
                                         std::nullopt, port, bell);
    ASSERT_TRUE(process) << process.error();
    ChildSlot slot;
    slot.store_after_first_start(std::move(*process));

    auto ready = wait_for_backend(slot, port, kDeadline, kSlowPoll, bell.get());

    slot.take_and_stop();
    if (with_bell) {
      EXPECT_TRUE(ready) << ready.error();
    } else {
      // The same backend, with only the first attempt (before it listens) and the deadline.
      ASSERT_FALSE(ready);
      EXPECT_EQ(ready.error().text, "Timed out waiting for local backend server to start.");
    }
  }
  // The announcement also reached the launcher log.
  const auto logs = app->logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "INFO:     Uvicorn running on http://127.0.0.1 (Press CTRL+C)"),
            logs.end());
}

TEST(ReadinessAnnouncement, TheBootStartWiresTheBackendsErrorOutputToItsWait) {
  testing::TempDir dir;
  testing::write_fake_settings(dir.path(), kAnnouncesAfterListening);
  auto app = testing::make_fake_app();
  BackendStart start{app->reporter(),
                     ZEFRA_FAKE_BACKEND,
                     dir.path(),
                     std::nullopt,
                     free_port(),
                     std::make_shared<ChildSlot>(),
                     std::make_shared<std::atomic<bool>>(false),
                     kDeadline,
                     kSlowPoll};

  auto started = start_and_wait(start, dir.path(), SlotStore::AfterFirstStart);

  start.slot->take_and_stop();
  EXPECT_TRUE(started) << started.error();
}

}  // namespace
}  // namespace zefra
