#include "backend/wait_for_backend.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "backend/backend_launch.h"
#include "backend/test_util.h"
#include "support/bounded_child.h"

namespace zefra {
namespace {

using namespace std::chrono_literals;
using testing::elapsed_since;
using testing::Knobs;
using testing::start_fake;
using testing::still_running;

constexpr auto kPoll = 180ms;
const std::string kTimedOut = "Timed out waiting for local backend server to start.";

std::uint16_t free_port() {
  auto port = pick_free_port();
  if (!port) throw std::runtime_error(port.error().text);
  return *port;
}

Knobs listening_on_port_after(long ms) {
  return {{"FAKE_BACKEND_LISTEN_AFTER_MS", std::to_string(ms)}};
}

// Starts the fake backend as `fake -m uvicorn ... --port N`, as the launch does.
os::Process start_fake_on(std::uint16_t port, Knobs knobs) {
  os::Command command;
  command.program = ZEFRA_FAKE_BACKEND;
  command.args = {"--port", std::to_string(port)};
  command.env_set = std::move(knobs);
  command.stdout_mode = os::Stdio::Null;
  command.stderr_mode = os::Stdio::Null;
  auto p = testing::spawn_in_group(command);
  if (!p) throw std::runtime_error(p.error());
  return std::move(*p);
}

TEST(WaitForBackend, SucceedsWhenThePortOpensAfterTwoSecondsAndKeepsTheProcess) {
  const std::uint16_t port = free_port();
  ChildSlot slot;
  slot.store_after_first_start(start_fake_on(port, listening_on_port_after(2000)));
  const auto pid = slot.pid();
  const auto start = std::chrono::steady_clock::now();

  auto result = wait_for_backend(slot, port, 10s, kPoll);

  const auto took = elapsed_since(start);
  ASSERT_TRUE(result) << result.error();
  EXPECT_GE(took, 1900ms);
  // Upper bounds only catch a wait that ran to its time-out: on a loaded machine (CI runs
  // beside other builds) a few seconds of scheduling delay are normal.
  EXPECT_LT(took, 8s);
  EXPECT_EQ(slot.pid(), pid);
  EXPECT_TRUE(still_running(*pid));
  slot.take_and_stop();
}

struct EarlyEnd {
  const char* name;
  Knobs knobs;
  std::string status_text;
};

void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

class WaitForBackendEarlyEnd : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(WaitForBackendEarlyEnd, ReportsTheExitStatusWellBeforeTheTimeOut) {
  const std::uint16_t port = free_port();
  ChildSlot slot;
  slot.store_after_first_start(start_fake_on(port, GetParam().knobs));
  const auto pid = slot.pid();
  const auto start = std::chrono::steady_clock::now();

  auto result = wait_for_backend(slot, port, 30s, kPoll);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "Backend server exited early (" + GetParam().status_text + "). Check log above.");
  EXPECT_LT(elapsed_since(start), 20s);
  EXPECT_EQ(slot.pid(), pid) << "the ended process stays in the slot";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForBackendEarlyEnd,
    ::testing::Values(
        EarlyEnd{"ExitCode1",
                 {{"FAKE_BACKEND_EXIT_AFTER_MS", "0"}, {"FAKE_BACKEND_EXIT_CODE", "1"}},
                 "exit status: 1"},
        EarlyEnd{"KilledBeforeListening",
                 {{"FAKE_BACKEND_LISTEN_AFTER_MS", "5000"},
                  {"FAKE_BACKEND_EXIT_AFTER_MS", "100"},
                  {"FAKE_BACKEND_SIGNAL", "9"}},
                 "signal: 9 (SIGKILL)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaitForBackend, TimesOutAfterTheFullTimeOutWithTheBackendStillRunningInTheSlot) {
  const std::uint16_t port = free_port();
  ChildSlot slot;
  slot.store_after_first_start(start_fake_on(port, {}));
  const auto pid = slot.pid();
  const auto start = std::chrono::steady_clock::now();

  auto result = wait_for_backend(slot, port, 1s, kPoll);

  const auto took = elapsed_since(start);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, kTimedOut);
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 1s + 2 * kPoll + 5s);
  EXPECT_EQ(slot.pid(), pid);
  EXPECT_TRUE(still_running(*pid));
  slot.take_and_stop();
}

TEST(WaitForBackend, ZeroTimeOutReturnsAtOnceWithoutAConnectionAttempt) {
  testing::Listener listener;
  ChildSlot slot;
  const auto start = std::chrono::steady_clock::now();

  auto result = wait_for_backend(slot, listener.port(), 0s, kPoll);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, kTimedOut);
  EXPECT_LT(elapsed_since(start), 5s);
  EXPECT_FALSE(listener.has_pending_connection());
}

// Another program holding the port answers every connect, but it is not our backend: the
// wait never reports it ready, whether our backend keeps running without the port or fails to
// bind and ends.
TEST(WaitForBackend, AnotherProgramListeningOnThePortIsNeverReadiness) {
  struct Case {
    const char* name;
    Knobs knobs;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"running without the port", {}, kTimedOut},
      {"failing to bind", listening_on_port_after(0),
       "Backend server exited early (exit status: 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Listener squatter;
    ChildSlot slot;
    slot.store_after_first_start(start_fake_on(squatter.port(), c.knobs));

    auto result = wait_for_backend(slot, squatter.port(), 2s, 50ms);

    ASSERT_FALSE(result) << "the squatter was taken for the backend";
    EXPECT_TRUE(result.error().text.starts_with(c.error_start)) << result.error();
    slot.take_and_stop();
  }
}

TEST(WaitForBackend, EmptyingTheSlotDuringTheWaitLeavesOnlyThePortToWatch) {
  const std::uint16_t port = free_port();
  ChildSlot slot;
  slot.store_after_first_start(start_fake_on(port, {}));
  std::thread exit_handler([&] {
    std::this_thread::sleep_for(300ms);
    slot.take_and_stop();
  });
  const auto start = std::chrono::steady_clock::now();

  auto result = wait_for_backend(slot, port, 1s, kPoll);

  const auto took = elapsed_since(start);
  exit_handler.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, kTimedOut) << "the killed backend is no longer the wait's concern";
  EXPECT_GE(took, 1s);
  EXPECT_TRUE(slot.empty());
}

TEST(WaitForBackend, EmptySlotIsNeverReadyEvenWhenThePortOpens) {
  const std::uint16_t port = free_port();
  ChildSlot slot;
  testing::Listener other(port);

  auto result = wait_for_backend(slot, port, 1s, 50ms);

  ASSERT_FALSE(result) << "a listener that is no backend of ours counted as ready";
  EXPECT_EQ(result.error().text, kTimedOut);
}

TEST(PickFreePort, ReturnsAReleasedLoopbackPort) {
  auto port = pick_free_port();
  ASSERT_TRUE(port) << port.error();
  EXPECT_NE(*port, 0);
  // Nothing holds it any more: it can be bound again at once.
  EXPECT_NO_THROW(testing::Listener{*port});
}

}  // namespace
}  // namespace zefra
