// The shell as a child subreaper: orphans of its children's jobs are adopted, found as its
// children and ended (or, when they ended by themselves, reaped) at exit, while its own children (started by spawn) are neither signalled
// nor reaped by that, so their owners still see how they ended.

#include "os/process/subreaper.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "os/process/process.h"
#include "support/process_watch.h"
#include "support/scratch.h"
#include "support/test_paths.h"

namespace zefra::os {
namespace {

using namespace std::chrono_literals;

bool contains(const std::vector<pid_t>& v, pid_t pid) {
  return std::find(v.begin(), v.end(), pid) != v.end();
}

TEST(Subreaper, AdoptedOrphansAreEndedAndReapedOwnChildrenAreLeftToTheirOwners) {
  ASSERT_TRUE(become_child_subreaper());
  testing::TempDir tmp;

  Command sleeper = make_command("sleep", {"60"});
  sleeper.lifeline = false;
  sleeper.stdin_mode = Stdio::Null;
  auto own = spawn(sleeper);
  ASSERT_TRUE(own) << own.error();

  // A backend with one job in its group and one in a session of its own, then the backend
  // alone ends: both jobs are orphaned and come to this process.
  Command backend = make_command(ZEFRA_FAKE_BACKEND, {});
  backend.lifeline = false;
  backend.stdin_mode = Stdio::Null;
  backend.env_set = {{"FAKE_BACKEND_CHILD_PID", (tmp / "group-job").string()},
                     {"FAKE_BACKEND_SESSION_CHILD_PID", (tmp / "session-job").string()},
                     {"FAKE_BACKEND_MAX_LIFE_MS", "30000"}};
  auto fake = spawn(backend);
  ASSERT_TRUE(fake) << fake.error();
  const auto group_job = testing::read_pid_file(tmp / "group-job", 5s);
  const auto session_job = testing::read_pid_file(tmp / "session-job", 5s);
  ASSERT_TRUE(group_job && session_job) << "the fake backend did not report its jobs";
  ASSERT_EQ(::kill(fake->pid(), SIGKILL), 0);
  ASSERT_TRUE(fake->wait(Leftovers::Keep));

  std::vector<pid_t> adopted;
  ASSERT_TRUE(testing::eventually([&] {
    adopted = adopted_children();
    return contains(adopted, *group_job) && contains(adopted, *session_job);
  }, 5s)) << "the orphaned jobs were not adopted";
  EXPECT_FALSE(contains(adopted, own->pid())) << "an own child was taken for an orphan";

  // One of them ends by itself and waits as a zombie: only the reap is due for it.
  ASSERT_EQ(::kill(*group_job, SIGKILL), 0);
  ASSERT_TRUE(testing::eventually([&] { return testing::process_state(*group_job) == 'Z'; }, 5s));

  EXPECT_EQ(end_adopted_children(200ms), 1u) << "the running orphan was not ended";

  // Reaped by the subreaper itself: not even a zombie is left.
  EXPECT_FALSE(testing::pid_in_use(*group_job));
  EXPECT_FALSE(testing::pid_in_use(*session_job));
  EXPECT_TRUE(adopted_children().empty());
  auto still = own->try_wait();
  ASSERT_TRUE(still) << still.error();
  EXPECT_FALSE(still->has_value()) << "the own child was ended";
  ASSERT_TRUE(own->kill());
  auto status = own->wait();
  ASSERT_TRUE(status) << "the own child's status was taken: " << status.error();
  EXPECT_EQ(status->signal(), SIGKILL);
}

}  // namespace
}  // namespace zefra::os
