// The record of a running backend in the data folder, and the cleanup at the start of a boot
// run of a backend an earlier shell left running.

#include "backend/backend_record.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <future>
#include <thread>
#include <nlohmann/json.hpp>

#include "backend/child_slot.h"
#include "backend/test_util.h"
#include "common/fs_util.h"
#include "os/process/process_info.h"
#include "support/process_watch.h"
#include "support/wait.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Knobs;
using testing::start_fake;

nlohmann::json read_json(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in, nullptr, false);
}

void write_json(const fs::path& file, const nlohmann::json& j) {
  std::ofstream(file) << j.dump();
}

/// Turns this shell's record of `file` into one an earlier shell left (a shell that is gone).
void as_left_by_earlier_shell(const fs::path& file, nlohmann::json& j) {
  j["shell_pid"] = 999999999;
  j["shell_start_time"] = "1";
  write_json(file, j);
}

TEST(BackendRecord, WrittenWithTheBackendsIdentityAndRemovedWhenTheSlotStopsIt) {
  testing::TempDir data;
  os::Process p = start_fake({});
  const pid_t pid = p.pid();
  auto record = write_backend_record(data.path(), pid);
  ASSERT_TRUE(record) << record.error();
  const fs::path file = record->file();
  EXPECT_EQ(file, data / "backend-records" / (std::to_string(pid) + ".json"));

  const auto j = read_json(file);
  EXPECT_EQ(j["pid"], pid);
  EXPECT_EQ(j["command_line"][0], ZEFRA_FAKE_BACKEND);
  EXPECT_FALSE(j["start_time"].get<std::string>().empty());
  EXPECT_EQ(j["shell_pid"], ::getpid());
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  ChildSlot slot;
  slot.store_after_first_start(std::move(p), std::move(*record));
  EXPECT_TRUE(fs::exists(file)) << "the record goes only with the backend";
  slot.take_and_stop();
  EXPECT_FALSE(fs::exists(file));
}

// A backend an earlier shell left running, with a job of its own: both are stopped, the
// record removed.
TEST(BackendRecord, StaleCleanupStopsAMatchingBackendAndItsGroup) {
  testing::TempDir data;
  ASSERT_TRUE(testing::become_subreaper());
  os::Process backend = start_fake({{"FAKE_BACKEND_CHILD_PID", (data / "child").string()}});
  const auto child = testing::read_pid_file(data / "child", 5s);
  ASSERT_TRUE(child) << "the fake backend did not report its child";
  auto record = write_backend_record(data.path(), backend.pid());
  ASSERT_TRUE(record) << record.error();
  const fs::path file = record->file();
  auto j = read_json(file);
  as_left_by_earlier_shell(file, j);

  const auto log = stop_stale_backends(data.path());

  auto status = backend.try_wait();
  ASSERT_TRUE(status && *status) << "the stale backend still runs";
  EXPECT_EQ((*status)->signal(), SIGKILL);
  EXPECT_TRUE(testing::all_gone_within({*child}, 5s)) << "the stale backend's child survived";
  EXPECT_FALSE(fs::exists(file));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("pid " + std::to_string(backend.pid())), std::string::npos) << log[0];
}

// A record whose pid now names another process (pid reuse), or whose identity differs in any
// part, is stale: the record goes, the process is left alone. So are the records of this
// very shell.
TEST(BackendRecord, StaleCleanupLeavesAnyProcessThatDoesNotMatchAlone) {
  struct Case {
    const char* name;
    void (*change)(nlohmann::json&);
    bool record_kept;
  };
  const Case cases[] = {
      {"start time differs (the pid was reused)", [](nlohmann::json& j) { j["start_time"] = "1"; },
       false},
      {"command line differs",
       [](nlohmann::json& j) {
         j["command_line"] = {"/usr/bin/python3", "-m", "uvicorn"};
       },
       false},
      {"recorded by this very shell", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir data;
    os::Process unrelated = start_fake({});
    auto record = write_backend_record(data.path(), unrelated.pid());
    ASSERT_TRUE(record) << record.error();
    const fs::path file = record->file();
    auto j = read_json(file);
    if (c.change) {
      c.change(j);
      as_left_by_earlier_shell(file, j);
    }

    const auto log = stop_stale_backends(data.path());

    EXPECT_TRUE(log.empty());
    auto status = unrelated.try_wait();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->has_value()) << "a process the record does not match was stopped";
    EXPECT_EQ(fs::exists(file), c.record_kept);
  }
}

// A pid no process can have is refused as the record is read, never cut to one that might
// (pid + 2^32 would be the backend's own pid again), and a recorded pid that now names a
// thread of another process is a backend already gone, not one that could not be stopped.
TEST(BackendRecord, StaleCleanupRefusesPidsOutOfRangeAndTakesAThreadForGone) {
  os::Process backend = start_fake({});
  const std::int64_t pid = backend.pid();
  for (const nlohmann::json& wrapped :
       {nlohmann::json(pid + (std::int64_t{1} << 32)), nlohmann::json(pid - (std::int64_t{1} << 32)),
        nlohmann::json((std::uint64_t{1} << 63) + static_cast<std::uint64_t>(pid))}) {
    SCOPED_TRACE(wrapped.dump());
    testing::TempDir data;
    auto record = write_backend_record(data.path(), backend.pid());
    ASSERT_TRUE(record) << record.error();
    const fs::path file = record->file();
    auto j = read_json(file);
    j["pid"] = wrapped;
    as_left_by_earlier_shell(file, j);

    EXPECT_EQ(stop_stale_backends(data.path()), std::vector<std::string>{});
    auto status = backend.try_wait();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->has_value()) << "the backend was stopped through a cut pid";
    EXPECT_FALSE(fs::exists(file));
  }

  std::promise<pid_t> tid;
  std::promise<void> done;
  std::thread thread([&] {
    tid.set_value(static_cast<pid_t>(::gettid()));
    done.get_future().wait();
  });
  const pid_t thread_id = tid.get_future().get();
  testing::TempDir data;
  fs::create_directories(data / "backend-records");
  const nlohmann::json j = {{"pid", thread_id},
                            {"start_time", os::process_start_time(thread_id).value_or("")},
                            {"command_line", *os::process_command_line(::getpid())},
                            {"shell_pid", 999999999},
                            {"shell_start_time", "1"}};
  write_json(data / "backend-records" / (std::to_string(thread_id) + ".json"), j);
  const auto log = stop_stale_backends(data.path());
  done.set_value();
  thread.join();
  EXPECT_EQ(log, std::vector<std::string>{});
}

// Whether a record is stale is decided by its writer: a record whose shell still runs (another
// instance, whose lock file was removed) is that shell's and is left alone; one whose shell has
// ended (or names a pid another process now uses), and one written before records named their
// shell, has its backend stopped, and the log says that it ended.
TEST(BackendRecord, StaleCleanupAsksWhetherTheWritingShellStillRuns) {
  struct Case {
    const char* name;
    // Makes the record's writer what the case says; `live` is a running process that is not
    // this one.
    void (*writer)(nlohmann::json& j, pid_t live);
    bool stopped;
  };
  const Case cases[] = {
      {"written by a shell that still runs",
       [](nlohmann::json& j, pid_t live) {
         j["shell_pid"] = live;
         j["shell_start_time"] = *os::process_start_time(live);
       },
       false},
      {"written by a shell that has ended",
       [](nlohmann::json& j, pid_t) {
         j["shell_pid"] = 999999999;
         j["shell_start_time"] = "1";
       },
       true},
      {"the writer's pid now names another process",
       [](nlohmann::json& j, pid_t live) {
         j["shell_pid"] = live;
         j["shell_start_time"] = "1";
       },
       true},
      {"an old record that does not name its writer",
       [](nlohmann::json& j, pid_t) {
         j.erase("shell_pid");
         j.erase("shell_start_time");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir data;
    os::Process other_shell = start_fake({});
    os::Process backend = start_fake({});
    ASSERT_TRUE(os::process_start_time(other_shell.pid()));
    auto record = write_backend_record(data.path(), backend.pid());
    ASSERT_TRUE(record) << record.error();
    const fs::path file = record->file();
    auto j = read_json(file);
    c.writer(j, other_shell.pid());
    write_json(file, j);

    const auto log = stop_stale_backends(data.path());

    auto status = backend.try_wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->has_value(), c.stopped);
    EXPECT_EQ(fs::exists(file), !c.stopped);
    if (c.stopped) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], "Stopped a backend left running by an earlier session (pid " +
                            std::to_string(backend.pid()) + ").");
    } else {
      EXPECT_TRUE(log.empty()) << log[0];
    }
  }
}

// A job that left the backend's process group (a session of its own) is out of reach of the
// group signal: the record lists it as a descendant, and the stale cleanup ends it as well.
TEST(BackendRecord, StaleCleanupEndsAJobThatLeftTheBackendsGroup) {
  testing::TempDir data;
  ASSERT_TRUE(testing::become_subreaper());
  os::Process backend =
      start_fake({{"FAKE_BACKEND_SESSION_CHILD_PID", (data / "job").string()}});
  auto record = write_backend_record(data.path(), backend.pid(), 20ms);
  ASSERT_TRUE(record) << record.error();
  const auto job = testing::read_pid_file(data / "job", 5s);
  ASSERT_TRUE(job) << "the fake backend did not report its job";
  // Whatever the outcome, the job does not outlive the test.
  struct JobEnd {
    pid_t pid;
    ~JobEnd() {
      if (testing::process_running(pid)) ::kill(pid, SIGKILL);
      (void)testing::all_gone_within({pid}, 5s);
    }
  } job_end{*job};
  ASSERT_NE(::getsid(*job), ::getsid(backend.pid())) << "the job did not leave the session";
  const fs::path file = record->file();
  nlohmann::json j;
  ASSERT_TRUE(testing::eventually([&] {
    j = read_json(file);
    if (!j.contains("descendants")) return false;
    for (const auto& d : j["descendants"]) {
      if (d["pid"] == *job) return true;
    }
    return false;
  }, 5s)) << "the job was never recorded: " << j.dump();
  as_left_by_earlier_shell(file, j);

  const auto log = stop_stale_backends(data.path());

  EXPECT_TRUE(testing::all_gone_within({*job}, 5s)) << "the job that left the group survived";
  auto status = backend.try_wait();
  ASSERT_TRUE(status && *status) << "the stale backend still runs";
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "Stopped a backend's job left running by an earlier session (pid " +
                        std::to_string(*job) + ").");
}

TEST(BackendRecord, StaleCleanupWithoutRecordsOrWithBrokenOnesDoesNothingHarmful) {
  testing::TempDir data;
  EXPECT_TRUE(stop_stale_backends(data.path()).empty());
  fs::create_directories(data / "backend-records");
  std::ofstream(data / "backend-records" / "1.json") << "{not json";
  std::ofstream(data / "backend-records" / "2.json") << R"({"pid": 1, "start_time": "x"})";
  EXPECT_TRUE(stop_stale_backends(data.path()).empty());
  EXPECT_TRUE(fs::is_empty(data / "backend-records"));
}

}  // namespace
}  // namespace zefra
