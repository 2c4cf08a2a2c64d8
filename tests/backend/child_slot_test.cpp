#include "backend/child_slot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <type_traits>
#include <vector>

#include "backend/kill_spy.h"
#include "backend/test_util.h"
#include "support/liveness.h"

namespace zefra {
namespace {

using testing::Knobs;
using testing::raw_wait;
using testing::start_fake;
using testing::still_running;

const Knobs kRunsOn = {};  // runs until killed (or its safety net)
const Knobs kExitsAtOnce = {{"FAKE_BACKEND_EXIT_AFTER_MS", "0"}, {"FAKE_BACKEND_EXIT_CODE", "7"}};

bool reports_running(const std::expected<std::optional<os::ExitStatus>, std::string>& r) {
  return r.has_value() && !r->has_value();
}

// Polls the slot's exit check until the held process is seen to have ended.
std::optional<os::ExitStatus> await_end(ChildSlot& slot) {
  for (int i = 0; i < 500; ++i) {
    auto status = slot.exit_check();
    if (status && *status) return *status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

static_assert(noexcept(std::declval<ChildSlot&>().store_after_first_start(
    std::declval<os::Process>())));
static_assert(noexcept(std::declval<ChildSlot&>().store_after_restart(
    std::declval<os::Process>())));
static_assert(noexcept(std::declval<ChildSlot&>().take_and_stop()));
static_assert(noexcept(std::declval<ChildSlot&>().exit_check()));
static_assert(noexcept(std::declval<ChildSlot&>().remove_if_ended()));

TEST(ChildSlot, StartsEmptyAndEmptyOperationsAreHarmless) {
  BackendChild state;
  EXPECT_TRUE(state.child->empty());
  EXPECT_FALSE(state.shutting_down->load());
  state.child->take_and_stop();
  EXPECT_TRUE(reports_running(state.child->exit_check()));
  EXPECT_TRUE(reports_running(state.child->remove_if_ended()));
  EXPECT_TRUE(state.child->empty());
}

// A later boot run's store replaces the earlier run's backend: stopped and reaped, so no
// zombie is left until the shell exits.
TEST(ChildSlot, FirstStartStoreKillsReapsAndReplacesARunningBackend) {
  ChildSlot slot;
  os::Process earlier = start_fake(kRunsOn);
  const pid_t earlier_pid = earlier.pid();
  slot.store_after_first_start(std::move(earlier));
  os::Process later = start_fake(kRunsOn);
  const pid_t later_pid = later.pid();

  slot.store_after_first_start(std::move(later));

  EXPECT_EQ(slot.pid(), later_pid);
  EXPECT_GE(testing::signals_sent_to(earlier_pid), 1);
  EXPECT_EQ(raw_wait(earlier_pid, WNOHANG), -ECHILD) << "the replaced backend was not reaped";
  EXPECT_FALSE(testing::pid_in_use(earlier_pid))
      << "the replaced backend is left as a zombie";
  EXPECT_TRUE(still_running(later_pid));
  slot.take_and_stop();
}

TEST(ChildSlot, FirstStartStoreSendsNoSignalToABackendSeenToHaveEnded) {
  ChildSlot slot;
  os::Process earlier = start_fake(kExitsAtOnce);
  const pid_t earlier_pid = earlier.pid();
  slot.store_after_first_start(std::move(earlier));
  auto ended = await_end(slot);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code(), 7);
  // Seeing the end reaps it: its pid is free for reuse from here on.
  const int signals_before = testing::signals_sent_to(earlier_pid);
  os::Process later = start_fake(kRunsOn);
  const pid_t later_pid = later.pid();

  slot.store_after_first_start(std::move(later));

  EXPECT_EQ(testing::signals_sent_to(earlier_pid), signals_before);
  EXPECT_EQ(slot.pid(), later_pid);
  slot.take_and_stop();
}

// The slot is normally empty when a restart stores; an occupant an overlapping boot run put
// there meanwhile is stopped and reaped rather than left running with nobody owning it.
TEST(ChildSlot, RestartStoreStopsAndReapsAnEarlierOccupant) {
  ChildSlot slot;
  os::Process earlier = start_fake(kRunsOn);
  const pid_t earlier_pid = earlier.pid();
  slot.store_after_first_start(std::move(earlier));
  os::Process later = start_fake(kRunsOn);
  const pid_t later_pid = later.pid();

  slot.store_after_restart(std::move(later));

  EXPECT_EQ(slot.pid(), later_pid);
  EXPECT_EQ(raw_wait(earlier_pid, WNOHANG), -ECHILD);
  EXPECT_FALSE(testing::pid_in_use(earlier_pid));
  slot.take_and_stop();
}

TEST(ChildSlot, TakeAndStopKillsAndReapsLeavingNoZombie) {
  ChildSlot slot;
  os::Process p = start_fake(kRunsOn);
  const pid_t pid = p.pid();
  slot.store_after_first_start(std::move(p));

  slot.take_and_stop();

  EXPECT_TRUE(slot.empty());
  EXPECT_GE(testing::signals_sent_to(pid), 1);
  EXPECT_EQ(raw_wait(pid, WNOHANG), -ECHILD) << "the stopped backend was not reaped";
}

TEST(ChildSlot, ExitCheckKeepsTheProcessAndRemoveIfEndedTakesOnlyAnEndedOne) {
  ChildSlot slot;
  slot.store_after_first_start(start_fake(kRunsOn));
  const auto running_pid = slot.pid();
  EXPECT_TRUE(reports_running(slot.exit_check()));
  EXPECT_TRUE(reports_running(slot.remove_if_ended()));
  EXPECT_EQ(slot.pid(), running_pid);

  slot.store_after_first_start(start_fake(kExitsAtOnce));
  const auto ended_pid = slot.pid();
  auto status = await_end(slot);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->to_string(), "exit status: 7");
  EXPECT_EQ(slot.pid(), ended_pid) << "an exit check must leave the process in the slot";
  // The recorded status is answered again without a fresh wait.
  auto again = slot.exit_check();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->raw, status->raw);

  auto removed = slot.remove_if_ended();
  ASSERT_TRUE(removed && *removed);
  EXPECT_EQ((*removed)->code(), 7);
  EXPECT_TRUE(slot.empty());
  raw_wait(*running_pid);
}

// A process whose end was collected behind the handle's back: every wait on it fails and its
// pid no longer names a child. The failures must leave the slot consistent and unlocked.
TEST(ChildSlot, FailuresInsideOperationsLeaveTheSlotConsistent) {
  ChildSlot slot;
  os::Process p = start_fake(kExitsAtOnce);
  const pid_t pid = p.pid();
  ASSERT_GE(raw_wait(pid), 0);
  slot.store_after_first_start(std::move(p));

  auto check = slot.exit_check();
  ASSERT_FALSE(check);
  EXPECT_NE(check.error().find("(os error " + std::to_string(ECHILD) + ")"), std::string::npos)
      << check.error();
  EXPECT_EQ(slot.pid(), pid) << "a failed check keeps the process";
  EXPECT_FALSE(slot.remove_if_ended());
  EXPECT_EQ(slot.pid(), pid);

  std::thread other([&] { slot.take_and_stop(); });  // signal and wait both fail
  other.join();
  EXPECT_TRUE(slot.empty());

  slot.store_after_first_start(start_fake(kRunsOn));
  EXPECT_FALSE(slot.empty());
  slot.take_and_stop();
  EXPECT_TRUE(slot.empty());
}

// Several boot runs storing at once, a supervisor checking, then the exit handler: every
// backend but the last is killed and reaped by the store that replaced it, the last by the
// take-and-stop.
TEST(ChildSlot, ConcurrentStoresChecksAndStopLeaveNoBackendAlive) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 3;
  ChildSlot slot;
  std::atomic<bool> storing_done{false};
  std::vector<std::vector<pid_t>> pids(kThreads);

  std::thread checker([&] {
    while (!storing_done.load()) {
      EXPECT_TRUE(slot.exit_check());
      EXPECT_TRUE(slot.remove_if_ended());
      (void)slot.pid();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> runs;
  for (int t = 0; t < kThreads; ++t) {
    runs.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        os::Process p = start_fake(kRunsOn);
        pids[t].push_back(p.pid());
        slot.store_after_first_start(std::move(p));
      }
    });
  }
  for (auto& r : runs) r.join();
  storing_done.store(true);
  checker.join();

  const auto last = slot.pid();
  ASSERT_TRUE(last);
  slot.take_and_stop();
  EXPECT_TRUE(slot.empty());

  for (const auto& list : pids) {
    for (pid_t pid : list) {
      EXPECT_GE(testing::signals_sent_to(pid), 1) << pid;
      EXPECT_EQ(raw_wait(pid, WNOHANG), -ECHILD) << pid << " was left unreaped";
      EXPECT_FALSE(still_running(pid)) << pid;
    }
  }
}

}  // namespace
}  // namespace zefra
