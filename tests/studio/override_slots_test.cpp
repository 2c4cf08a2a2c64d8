// Promotion and rollback between the override slots, including the file-system failures
// that can be produced for real.
#include "studio/override_slots.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "studio/studio_dirs.h"
#include "temp_tree.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::BuildShape;
using testing::make_build;
using testing::TempDir;

// What a slot holds before or after an operation.
struct Slot {
  enum Kind { Empty, Build, Incomplete, File, DanglingLink } kind = Empty;
  std::string marker;  // tells builds apart; also the text of a File

  bool operator==(const Slot&) const = default;
};

const Slot kEmpty{};
Slot build(std::string marker) { return {Slot::Build, std::move(marker)}; }
Slot incomplete(std::string marker) { return {Slot::Incomplete, std::move(marker)}; }
Slot file(std::string text) { return {Slot::File, std::move(text)}; }
const Slot kDangling{Slot::DanglingLink, ""};

std::ostream& operator<<(std::ostream& os, const Slot& s) {
  static constexpr const char* kNames[] = {"empty", "build", "incomplete", "file", "dangling"};
  return os << kNames[s.kind] << (s.marker.empty() ? "" : " " + s.marker);
}

void put_slot(const fs::path& path, const Slot& slot) {
  switch (slot.kind) {
    case Slot::Empty: break;
    case Slot::Build: make_build(path, BuildShape().named(slot.marker)); break;
    case Slot::Incomplete: make_build(path, BuildShape().without_index().named(slot.marker)); break;
    case Slot::File: testing::put_file(path, slot.marker); break;
    case Slot::DanglingLink: fs::create_directory_symlink(path.string() + "-gone", path); break;
  }
}

Slot read_slot(const fs::path& path) {
  const fs::file_status st = fs::symlink_status(path);
  if (!fs::exists(st)) return kEmpty;
  if (fs::is_symlink(st)) return fs::exists(path) ? Slot{Slot::Build, "link"} : kDangling;
  if (fs::is_regular_file(st)) return file(testing::get_file(path));
  const std::string marker = testing::get_file(path / "marker.txt");
  return is_valid_studio_dir(path) ? build(marker) : incomplete(marker);
}

struct Slots {
  Slot pending, active, previous;
};

void put_slots(const fs::path& data, const Slots& s) {
  put_slot(data / "studio_override_pending", s.pending);
  put_slot(data / "studio_override", s.active);
  put_slot(data / "studio_override_prev", s.previous);
}

void expect_slots(const fs::path& data, const Slots& s) {
  EXPECT_EQ(read_slot(data / "studio_override_pending"), s.pending);
  EXPECT_EQ(read_slot(data / "studio_override"), s.active);
  EXPECT_EQ(read_slot(data / "studio_override_prev"), s.previous);
}

// ---- Promotion ----------------------------------------------------------------------------

struct PromoteCase {
  std::string name;
  Slots before;
  bool promoted;
  Slots after;
};

void PrintTo(const PromoteCase& c, std::ostream* os) { *os << c.name; }

class ApplyPendingOverride : public ::testing::TestWithParam<PromoteCase> {};

TEST_P(ApplyPendingOverride, MovesSlotsAsListed) {
  const PromoteCase& c = GetParam();
  TempDir tmp;
  put_slots(tmp.path(), c.before);
  EXPECT_EQ(apply_pending_override(tmp.path()), c.promoted);
  expect_slots(tmp.path(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApplyPendingOverride,
    ::testing::Values(
        PromoteCase{"IntoEmptySlots", {build("P"), kEmpty, kEmpty}, true,
                    {kEmpty, build("P"), kEmpty}},
        PromoteCase{"ActiveBecomesPrevious", {build("P"), build("A"), kEmpty}, true,
                    {kEmpty, build("P"), build("A")}},
        PromoteCase{"OldPreviousIsDropped", {build("P"), build("A"), build("V")}, true,
                    {kEmpty, build("P"), build("A")}},
        PromoteCase{"UnusablePreviousRemovedToo", {build("P"), build("A"), incomplete("V")}, true,
                    {kEmpty, build("P"), build("A")}},
        PromoteCase{"FileAsPreviousRemoved", {build("P"), build("A"), file("junk")}, true,
                    {kEmpty, build("P"), build("A")}},
        PromoteCase{"NoPendingTouchesNothing", {kEmpty, build("A"), build("V")}, false,
                    {kEmpty, build("A"), build("V")}},
        PromoteCase{"NoPendingKeepsPrevious", {kEmpty, kEmpty, build("V")}, false,
                    {kEmpty, kEmpty, build("V")}},
        PromoteCase{"IncompletePendingStays", {incomplete("P"), build("A"), build("V")}, false,
                    {incomplete("P"), build("A"), build("V")}},
        PromoteCase{"PendingFileIsNoBuild", {file("P"), build("A"), kEmpty}, false,
                    {file("P"), build("A"), kEmpty}},
        // Whatever occupies the previous slot, a dangling link included, is moved aside
        // rather than deleted first; the active build is never the one that gives way.
        PromoteCase{"ActiveLostWhenPreviousIsInTheWay", {build("P"), build("A"), kDangling}, true,
                    {kEmpty, build("P"), build("A")}},
        // A dangling link in the active slot is moved on like any active entry.
        PromoteCase{"DanglingActiveIsMovedOn", {build("P"), kDangling, build("V")}, true,
                    {kEmpty, build("P"), kDangling}},
        // A promotion killed after the active build became the previous one: the previous
        // build stays as the one to roll back to and the pending build goes in.
        PromoteCase{"KilledBetweenRenamesRollsForward", {build("P"), kEmpty, build("A")}, true,
                    {kEmpty, build("P"), build("A")}}),
    [](const auto& info) { return info.param.name; });

// ---- Rollback -----------------------------------------------------------------------------

struct RollbackCase {
  std::string name;
  Slots before;  // pending is left alone by a rollback
  Slots after;
};

void PrintTo(const RollbackCase& c, std::ostream* os) { *os << c.name; }

class RollbackOverride : public ::testing::TestWithParam<RollbackCase> {};

TEST_P(RollbackOverride, RestoresAUsablePreviousBuild) {
  const RollbackCase& c = GetParam();
  TempDir tmp;
  put_slots(tmp.path(), c.before);
  rollback_override(tmp.path());
  expect_slots(tmp.path(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RollbackOverride,
    ::testing::Values(
        RollbackCase{"PreviousBecomesActive", {kEmpty, build("A"), build("V")},
                     {kEmpty, build("V"), kEmpty}},
        RollbackCase{"NoPreviousLeavesNoOverride", {kEmpty, build("A"), kEmpty},
                     {kEmpty, kEmpty, kEmpty}},
        RollbackCase{"UnusablePreviousLeftInPlace", {kEmpty, build("A"), incomplete("V")},
                     {kEmpty, kEmpty, incomplete("V")}},
        RollbackCase{"PreviousWithoutActive", {kEmpty, kEmpty, build("V")},
                     {kEmpty, build("V"), kEmpty}},
        RollbackCase{"NothingToDo", {kEmpty, kEmpty, kEmpty}, {kEmpty, kEmpty, kEmpty}},
        RollbackCase{"PendingUntouched", {build("P"), build("A"), build("V")},
                     {build("P"), build("V"), kEmpty}},
        RollbackCase{"FileAsPreviousLeftInPlace", {kEmpty, build("A"), file("junk")},
                     {kEmpty, kEmpty, file("junk")}},
        // A dangling link in the active slot is moved away like a failed build.
        RollbackCase{"DanglingActiveReplaced",
                     {kEmpty, kDangling, build("V")},
                     {kEmpty, build("V"), kEmpty}}),
    [](const auto& info) { return info.param.name; });

TEST(RollbackOverride, SecondRollbackLeavesNoOverride) {
  TempDir tmp;
  put_slots(tmp.path(), {kEmpty, build("A"), build("V")});
  rollback_override(tmp.path());
  expect_slots(tmp.path(), {kEmpty, build("V"), kEmpty});
  rollback_override(tmp.path());
  expect_slots(tmp.path(), {kEmpty, kEmpty, kEmpty});
}

TEST(OverrideSlots, PromoteThenRollbackRestoresTheFormerActiveBuild) {
  TempDir tmp;
  put_slots(tmp.path(), {build("P"), build("A"), kEmpty});
  ASSERT_TRUE(apply_pending_override(tmp.path()));
  rollback_override(tmp.path());
  expect_slots(tmp.path(), {kEmpty, build("A"), kEmpty});
}

// ---- Slots that cannot be removed ---------------------------------------------------------

// The unprivileged user a root test drops to.
constexpr uid_t kNobody = 65534;

void chown_tree(const fs::path& dir, uid_t uid) {
  ASSERT_EQ(::lchown(dir.c_str(), uid, static_cast<gid_t>(-1)), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, static_cast<gid_t>(-1)), 0);
  }
}

// Every folder of the tree read-only (or writable again), so not even part of it can go.
void set_tree_writable(const fs::path& dir, bool writable) {
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write |
                          fs::perms::others_write;
  const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
  fs::permissions(dir, writable ? fs::perms::owner_write : write, how);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_directory()) {
      fs::permissions(entry.path(), writable ? fs::perms::owner_write : write, how);
    }
  }
}

// Runs `op` in a child process that cannot write into `locked` (a folder made read-only).
// Root ignores permission bits, so a root test drops to an unprivileged user in the child.
// Returns the child's answer, or nullopt when the restriction cannot be produced here.
std::optional<int> run_restricted(const fs::path& data, const fs::path& locked,
                                  const std::function<int()>& op) {
  const bool root = ::geteuid() == 0;
  if (root) {
    // The unprivileged child must own everything it is meant to be able to change.
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.path() != locked) chown_tree(entry.path(), kNobody);
    }
    fs::permissions(data, fs::perms::all);
    fs::permissions(data.parent_path(), fs::perms::others_exec, fs::perm_options::add);
  }
  set_tree_writable(locked, false);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(100);
    if (::access(data.c_str(), W_OK) != 0) ::_exit(102);   // the set-up itself is wrong
    if (::access(locked.c_str(), W_OK) == 0) ::_exit(101);  // still writable: cannot test
    ::_exit(op());
  }
  int status = 0;
  // The child only touches a few files; one that hangs is killed and fails the test.
  bool ended = false;
  for (int i = 0; i < 3000 && !ended; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  set_tree_writable(locked, true);
  if (!ended) {
    ADD_FAILURE() << "the restricted child did not end within 30 s; killed";
    return std::nullopt;
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "restricted child did not exit normally";
    return std::nullopt;
  }
  const int code = WEXITSTATUS(status);
  if (code == 102) ADD_FAILURE() << "the restricted child cannot write the data folder";
  if (code >= 100) return std::nullopt;
  return code;
}

// The folders of the data folder besides the three slots: builds set aside and not deleted.
std::vector<std::string> set_aside(const fs::path& data) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    if (name != "studio_override_pending" && name != "studio_override" &&
        name != "studio_override_prev") {
      out.push_back(name);
    }
  }
  return out;
}

TEST(OverrideSlots, UnremovablePreviousIsSetAsideAndTheActiveBuildKept) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  put_slots(data, {build("P"), build("A"), build("V")});
  auto promoted = run_restricted(data, data / "studio_override_prev",
                                 [&] { return apply_pending_override(data) ? 1 : 0; });
  if (!promoted) GTEST_SKIP() << "cannot make a folder unremovable here";
  // The old previous build cannot be deleted, but it can be renamed out of the way: the
  // active build becomes the previous one and the pending build is promoted.
  EXPECT_EQ(*promoted, 1);
  expect_slots(data, {kEmpty, build("P"), build("A")});
  const auto aside = set_aside(data);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].starts_with("studio_override_prev.old-")) << aside[0];
  EXPECT_EQ(testing::get_file(data / aside[0] / "marker.txt"), "V");
  // The next promotion deletes the leftover once it can.
  put_slot(data / "studio_override_pending", build("Q"));
  EXPECT_TRUE(apply_pending_override(data));
  expect_slots(data, {kEmpty, build("Q"), build("P")});
  EXPECT_TRUE(set_aside(data).empty());
}

TEST(OverrideSlots, UnremovableActiveIsSetAsideByRollback) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  put_slots(data, {kEmpty, build("A"), build("V")});
  auto done = run_restricted(data, data / "studio_override", [&] {
    rollback_override(data);
    return 0;
  });
  if (!done) GTEST_SKIP() << "cannot make a folder unremovable here";
  // The failed build is renamed away even though it cannot be deleted yet.
  expect_slots(data, {kEmpty, build("V"), kEmpty});
  EXPECT_EQ(set_aside(data).size(), 1u);
}

// ---- Kills in the middle of a promotion ----------------------------------------------------

// The data folder as a kill at each point of a promotion of P over A (previous V) leaves
// it, and what the next promotion attempt must make of it. In every state some build is
// there to run, and no state loses A, the build that ran last.
struct KillCase {
  std::string name;
  Slots left;
  Slot aside;  // the old previous build V, renamed and not (or not wholly) deleted yet
  Slots after_next_launch;
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

class PromotionKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(PromotionKilled, NextLaunchRollsForward) {
  const KillCase& c = GetParam();
  TempDir tmp;
  put_slots(tmp.path(), c.left);
  put_slot(tmp.path() / "studio_override_prev.old-99999-0", c.aside);
  const bool pending_left = c.left.pending.kind == Slot::Build;
  EXPECT_EQ(apply_pending_override(tmp.path()), pending_left);
  expect_slots(tmp.path(), c.after_next_launch);
  // The leftover is deleted at the next launch.
  EXPECT_TRUE(set_aside(tmp.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PromotionKilled,
                         ::testing::Values(KillCase{"BeforeAnyRename",
                                                    {build("P"), build("A"), build("V")},
                                                    kEmpty,
                                                    {kEmpty, build("P"), build("A")}},
                                           KillCase{"AfterPreviousSetAside",
                                                    {build("P"), build("A"), kEmpty},
                                                    build("V"),
                                                    {kEmpty, build("P"), build("A")}},
                                           KillCase{"AfterActiveBecamePrevious",
                                                    {build("P"), kEmpty, build("A")},
                                                    build("V"),
                                                    {kEmpty, build("P"), build("A")}},
                                           KillCase{"AfterPendingBecameActive",
                                                    {kEmpty, build("P"), build("A")},
                                                    build("V"),
                                                    {kEmpty, build("P"), build("A")}},
                                           KillCase{"WhileDeletingTheOldPrevious",
                                                    {kEmpty, build("P"), build("A")},
                                                    incomplete("V"),
                                                    {kEmpty, build("P"), build("A")}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zefra
