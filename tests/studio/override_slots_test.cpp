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
        PromoteCase{"PreviousRemovedWithoutActive", {build("P"), kEmpty, build("V")}, true,
                    {kEmpty, build("P"), kEmpty}},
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
        // A dangling link counts as no previous slot, so it is not removed and blocks the
        // move of the active build: the active build is dropped instead.
        PromoteCase{"ActiveLostWhenPreviousIsInTheWay", {build("P"), build("A"), kDangling}, true,
                    {kEmpty, build("P"), kDangling}},
        // The final rename cannot replace a link: nothing is promoted, pending stays.
        PromoteCase{"FailedFinalRenameKeepsPending", {build("P"), kDangling, build("V")}, false,
                    {build("P"), kDangling, kEmpty}}),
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
        // The rename onto a link fails and is ignored; the previous build stays.
        RollbackCase{"FailedRenameIgnored", {kEmpty, kDangling, build("V")},
                     {kEmpty, kDangling, build("V")}}),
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

TEST(OverrideSlots, UnremovablePreviousCostsTheActiveBuild) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  put_slots(data, {build("P"), build("A"), build("V")});
  auto promoted = run_restricted(data, data / "studio_override_prev",
                                 [&] { return apply_pending_override(data) ? 1 : 0; });
  if (!promoted) GTEST_SKIP() << "cannot make a folder unremovable here";
  // Removing the old previous build fails, so the active build cannot be moved there and
  // is removed; the pending build is still promoted.
  EXPECT_EQ(*promoted, 1);
  expect_slots(data, {kEmpty, build("P"), build("V")});
}

TEST(OverrideSlots, UnremovableActiveBlocksRollback) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  put_slots(data, {kEmpty, build("A"), build("V")});
  auto done = run_restricted(data, data / "studio_override", [&] {
    rollback_override(data);
    return 0;
  });
  if (!done) GTEST_SKIP() << "cannot make a folder unremovable here";
  expect_slots(data, {kEmpty, build("A"), build("V")});
}

}  // namespace
}  // namespace zefra
