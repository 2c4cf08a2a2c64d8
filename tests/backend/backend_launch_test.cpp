/*
 * Starts a fake backend program through spawn_backend_process and checks two things: what the
 * child was given, and what became of its output. A test first writes settings into the studio
 * folder and, where needed, sets variables in its own environment, because the child takes both
 * from the launch. The child's arguments, folder, environment and streams come back in a JSON
 * record, read after the process has ended. Its error output comes back as events of the fake app,
 * which may arrive later than the exit, so tests wait for them or destroy the process handle
 * first.
 */
#include "backend/backend_launch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/test_util.h"
#include "common/fs_util.h"
#include "support/bounded_child.h"
#include "support/fake_app.h"

namespace zefra {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kFake = ZEFRA_FAKE_BACKEND;

// Call it only after the backend has ended: parse throws on a missing or half-written file, which
// fails the test.
nlohmann::json read_record(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

// The variables as the backend saw them, by name, and the order names first appeared in.
struct SeenEnv {
  // A map holds one value per name and sorts its keys, so the order of arrival needs the separate
  // list.
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
};

// Splits each entry at its first '=', so a value may hold more of them: "A=b=c" gives the name "A"
// and the value "b=c". A repeated name is reported here because the map alone would hide it, the
// later value replacing the earlier.
SeenEnv seen_env(const nlohmann::json& record) {
  SeenEnv env;
  for (const auto& entry : record["env"]) {
    const std::string text = entry.get<std::string>();
    const auto eq = text.find('=');
    const std::string name = text.substr(0, eq);
    EXPECT_FALSE(env.values.contains(name)) << "duplicate variable " << name;
    env.values[name] = text.substr(eq + 1);
    env.order.push_back(name);
  }
  return env;
}

// Index of the name's first appearance, or -1 when it is absent. Since -1 is less than every real
// index, an order check proves something only once both names are known to be present.
std::ptrdiff_t position(const SeenEnv& env, const std::string& name) {
  auto it = std::find(env.order.begin(), env.order.end(), name);
  return it == env.order.end() ? -1 : it - env.order.begin();
}

// The test program's own environment, set here in the single test thread before the launch.
class InheritedEnv {
 public:
  // Overwrites the variable for the object's lifetime. The object must be declared before the
  // launch, since the child inherits the environment as it stands then.
  InheritedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, as the pointer from getenv may not survive the
    // change.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~InheritedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable was not set at all, which the destructor must tell apart from a
  // variable set to an empty string: the first is unset again, the second put back.
  std::optional<std::string> old_;
};

// One launch of the parameterized test. Without ffmpeg_dir, expected_ffmpeg is the value the test
// puts in its own environment, because the launch then leaves the inherited variable alone.
struct LaunchCase {
  const char* name;
  std::optional<fs::path> ffmpeg_dir;
  std::uint16_t port;
  std::string expected_ffmpeg;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class SpawnBackendProcess : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(SpawnBackendProcess, GivesTheCommandLineFolderEnvironmentAndStreams) {
  const LaunchCase& c = GetParam();
  testing::TempDir scratch;
  // The space in the name would expose a path that gets split on its way to the child.
  const fs::path studio = scratch.path() / "studio build";
  const fs::path data = scratch.path() / "data";
  fs::create_directories(studio);
  const fs::path record = scratch.path() / "record.json";
  testing::write_fake_settings(studio, {{"FAKE_BACKEND_RECORD", record.string()},
                                        {"FAKE_BACKEND_EXIT_AFTER_MS", "0"}});
  // The inherited values differ from the launch's own, so a variable that was not replaced shows
  // up as "/inherited/...".
  InheritedEnv pythonpath("PYTHONPATH", "/inherited/site-packages");
  InheritedEnv data_dir("ZEFRA_DATA_DIR", "/inherited/data");
  InheritedEnv ffmpeg("ZEFRA_FFMPEG_DIR", "/inherited/ffmpeg");
  InheritedEnv unrelated("ZEFRA_TEST_UNRELATED", "kept as is");
  auto app = testing::make_fake_app();

  auto process = spawn_backend_process(app->reporter(), kFake, studio, data, c.ffmpeg_dir, c.port);

  // An assertion rather than an expectation, since the lines below dereference the result, which
  // must not be done when it holds an error.
  ASSERT_TRUE(process) << process.error();
  auto status = testing::wait_bounded(*process, 20s, "the fake backend");
  ASSERT_TRUE(status) << status.error();
  ASSERT_TRUE(status->success()) << status->to_string();
  const nlohmann::json rec = read_record(record);

  // Comparing the whole array also catches extra, missing or reordered arguments.
  EXPECT_EQ(rec["argv"], nlohmann::json({kFake.string(), "-m", "uvicorn", "backend.server:app",
                                         "--host", "127.0.0.1", "--port",
                                         std::to_string(c.port)}));
  // The system reports a working directory with symbolic links resolved, so the expected path is
  // made canonical too; a temporary folder may lie behind a link.
  EXPECT_EQ(fs::path(rec["cwd"].get<std::string>()), fs::canonical(studio));

  const SeenEnv env = seen_env(rec);
  EXPECT_EQ(env.values.at("ZEFRA_DATA_DIR"), data.string());
  EXPECT_EQ(env.values.at("ZEFRA_QUARNEL_MANAGED"), "1");
  EXPECT_EQ(env.values.at("ZEFRA_SHELL_VERSION"), "2.0.0");
  EXPECT_EQ(env.values.at("PYTHONPATH"), studio.string());
  EXPECT_EQ(env.values.at("PYTHONUTF8"), "1");
  EXPECT_EQ(env.values.at("ZEFRA_FFMPEG_DIR"), c.expected_ffmpeg);
  EXPECT_EQ(env.values.at("ZEFRA_TEST_UNRELATED"), "kept as is");
  EXPECT_EQ(env.values.at("PATH"), ::getenv("PATH"));
  // Variables new to the environment are added in their fixed order.
  EXPECT_LT(position(env, "ZEFRA_QUARNEL_MANAGED"), position(env, "ZEFRA_SHELL_VERSION"));
  // The at() calls above throw for a missing name, so neither position can be -1 here.
  EXPECT_LT(position(env, "ZEFRA_SHELL_VERSION"), position(env, "PYTHONUTF8"));

  // Never the shell's terminal (a read there would stop the backend): always /dev/null.
  EXPECT_EQ(rec["fds"][0], "/dev/null") << "standard input is not /dev/null";
  EXPECT_EQ(rec["fds"][1], "/dev/null");
  // Linux shows a pipe as "pipe:[number]" with a number that changes from run to run, so only the
  // prefix is compared.
  EXPECT_TRUE(rec["fds"][2].get<std::string>().starts_with("pipe:")) << rec["fds"][2];
}

// The backend gets the studio folder as its only import path and nothing of another
// Python the user's environment names; the proxy the user set still reaches it.
TEST(SpawnBackendProcessEnvironment, AnotherPythonsVariablesAreLeftOut) {
  testing::TempDir scratch;
  const fs::path studio = scratch.path() / "studio";
  fs::create_directories(studio);
  const fs::path record = scratch.path() / "record.json";
  testing::write_fake_settings(studio, {{"FAKE_BACKEND_RECORD", record.string()},
                                        {"FAKE_BACKEND_EXIT_AFTER_MS", "0"}});
  InheritedEnv home("PYTHONHOME", "/opt/other-python");
  InheritedEnv startup("PYTHONSTARTUP", "/home/u/.pythonrc");
  InheritedEnv userbase("PYTHONUSERBASE", "/home/u/.local");
  InheritedEnv venv("VIRTUAL_ENV", "/home/u/venv");
  InheritedEnv conda("CONDA_PREFIX", "/opt/conda");
  InheritedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:3128");
  auto app = testing::make_fake_app();

  auto process = spawn_backend_process(app->reporter(), kFake, studio, scratch.path() / "data",
                                       std::nullopt, 8000);
  ASSERT_TRUE(process) << process.error();
  auto status = testing::wait_bounded(*process, 20s, "the fake backend");
  ASSERT_TRUE(status) << status.error();
  const SeenEnv env = seen_env(read_record(record));
  // The names must be absent altogether; a variable passed on with an empty value would fail as
  // well.
  for (const char* name :
       {"PYTHONHOME", "PYTHONSTARTUP", "PYTHONUSERBASE", "VIRTUAL_ENV", "CONDA_PREFIX"}) {
    EXPECT_FALSE(env.values.contains(name)) << name;
  }
  EXPECT_EQ(env.values.at("PYTHONPATH"), studio.string());
  EXPECT_EQ(env.values.at("HTTPS_PROXY"), "http://127.0.0.1:3128");
}

// The ports cover a usual value, the largest that 16 bits hold and a single digit. The last
// argument names the tests, and GoogleTest accepts only letters, digits and underscores there, so
// case names have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnBackendProcess,
    ::testing::Values(LaunchCase{"WithFfmpegFolder", fs::path("/private/ffmpeg dir"), 8000,
                                 "/private/ffmpeg dir"},
                      LaunchCase{"WithoutFfmpegFolder", std::nullopt, 65535, "/inherited/ffmpeg"},
                      LaunchCase{"SmallPort", std::nullopt, 7, "/inherited/ffmpeg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpawnBackendProcessOutput, ForwardsTrimmedErrorLinesAndNeverStandardOutput) {
  testing::TempDir scratch;
  // The doubled backslashes put escapes, not real line breaks, into the settings. The error text
  // has four line feeds and so five pieces: "first line" with spaces around it, an empty one, one
  // of blanks, "second" between a tab and a carriage return, and "last" without a line feed.
  // Trimming empties the two in the middle, which are dropped, and three lines remain.
  testing::write_fake_settings(
      scratch.path(), {{"FAKE_BACKEND_STDOUT", "stdout one\\nstdout two\\n"},
                       {"FAKE_BACKEND_STDERR", "  first line \\n\\n   \\n\\tsecond\\r\\nlast"},
                       {"FAKE_BACKEND_EXIT_AFTER_MS", "0"}});
  auto app = testing::make_fake_app();

  auto process = spawn_backend_process(app->reporter(), kFake, scratch.path(),
                                       scratch.path() / "data", std::nullopt, 1);

  ASSERT_TRUE(process) << process.error();
  auto status = testing::wait_bounded(*process, 20s, "the fake backend");
  ASSERT_TRUE(status) << status.error();
  const std::vector<std::string> expected = {"first line", "second", "last"};
  // The child's exit does not mean its lines have been handed on, so the events are awaited
  // separately.
  EXPECT_TRUE(app->wait_for([&](const auto& events) { return events.size() >= 3; }, 5s));
  // The reader has met the end of the stream by now; give a stray line a moment to show.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(app->logs(), expected);
  for (const auto& event : app->events()) {
    EXPECT_TRUE(event["message"].is_null() && event["pct"].is_null() &&
                event["error"].is_null() && event["url"].is_null())
        << event;
  }
}

TEST(SpawnBackendProcessOutput, ErrorOutputThatIsNotUtf8IsReadToTheEnd) {
  // One line in Latin-1, then far more than a pipe holds: the reader must go on to the end,
  // or the backend dies of SIGPIPE (or blocks) on its own output.
  testing::TempDir scratch;
  // The two lines take 13 and 15 bytes, so 4000 repeats make 112,000 bytes, above the 64 KiB a
  // Linux pipe holds by default, and 8000 lines.
  testing::write_fake_settings(scratch.path(),
                               {{"FAKE_BACKEND_STDERR", "caf\\xe9-package\\nline of output\\n"},
                                {"FAKE_BACKEND_STDERR_REPEAT", "4000"},
                                {"FAKE_BACKEND_EXIT_AFTER_MS", "0"}});
  auto app = testing::make_fake_app();

  auto process = spawn_backend_process(app->reporter(), kFake, scratch.path(),
                                       scratch.path() / "data", std::nullopt, 1);
  ASSERT_TRUE(process) << process.error();
  const int status = testing::reap_within(process->pid(), 20s);
  // Death by SIGPIPE would make WIFEXITED false, so this tells a broken pipe from a normal exit.
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << "raw wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(app->wait_for([&](const auto& events) { return events.size() >= 8000; }, 20s))
      << app->events().size() << " lines forwarded";
  const auto logs = app->logs();
  ASSERT_FALSE(logs.empty());
  // The lone byte E9 is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD; the rest of the
  // line is kept.
  EXPECT_EQ(logs.front(), "caf\xef\xbf\xbd-package");
  EXPECT_EQ(logs.back(), "line of output");
}

TEST(SpawnBackendProcessOutput, CarriageReturnProgressComesInSmallRedrawnLines) {
  // A progress bar drawn over itself for long, without one line feed: the reader hands on one
  // small piece per redraw, each marked as drawn over, never one line growing with the output.
  testing::TempDir scratch;
  const std::string bar = "downloading 42%";
  // Each redraw is 15 characters and a carriage return, so 20,000 of them make 320,000 bytes
  // without a line feed.
  testing::write_fake_settings(scratch.path(), {{"FAKE_BACKEND_STDERR", bar + "\\r"},
                                                {"FAKE_BACKEND_STDERR_REPEAT", "20000"},
                                                {"FAKE_BACKEND_EXIT_AFTER_MS", "0"}});
  auto app = testing::make_fake_app();

  {
    auto process = spawn_backend_process(app->reporter(), kFake, scratch.path(),
                                         scratch.path() / "data", std::nullopt, 1);
    ASSERT_TRUE(process) << process.error();
    const int status = testing::reap_within(process->pid(), 20s);
    ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << "raw wait status " << status;
  }  // the handle joins its reader: everything the backend wrote has been handed on
  std::size_t redrawn = 0;
  for (const auto& e : app->events()) {
    const std::string log = e["log"].get<std::string>();
    if (log.starts_with("Skipped ")) continue;  // lines dropped under the flood
    EXPECT_EQ(log, bar);
    // Stops at the first wrong piece, so one fault does not print thousands of failures.
    if (log != bar) break;
    redrawn += e.contains("redrawn") && e["redrawn"] == true;
  }
  // Only a lower bound can be checked, since the number of dropped lines varies with timing.
  EXPECT_GT(redrawn, 0u);
}

TEST(SpawnBackendProcessOutput, TheLaunchReturnsWithoutWaitingForTheLogReader) {
  testing::TempDir scratch;
  auto app = testing::make_fake_app();
  const auto start = std::chrono::steady_clock::now();

  auto process = spawn_backend_process(app->reporter(), kFake, scratch.path(), scratch.path(),
                                       std::nullopt, 1);  // runs on, error output stays open

  ASSERT_TRUE(process) << process.error();
  // A launch that waited for the reader would block until the kill below.
  EXPECT_LT(testing::elapsed_since(start), 10s);
  // Nothing told this backend to exit, so it must be killed before the wait can succeed.
  EXPECT_TRUE(process->kill());
  EXPECT_TRUE(testing::wait_bounded(*process, 20s, "the fake backend"));
}

TEST(SpawnBackendProcessErrors, MissingProgramGivesTheSystemsText) {
  testing::TempDir scratch;
  auto app = testing::make_fake_app();

  auto process = spawn_backend_process(app->reporter(), scratch.path() / ".venv/bin/python",
                                       scratch.path(), scratch.path(), std::nullopt, 8000);

  ASSERT_FALSE(process);
  // The expected text is built from ENOENT through os_error_text, so the system's wording is not
  // fixed in the test.
  EXPECT_EQ(process.error().text, "Failed to spawn uvicorn backend: " + os_error_text(ENOENT));
  // A failed start is told through the returned error alone; no event reaches the app.
  EXPECT_TRUE(app->events().empty());
}

}  // namespace
}  // namespace zefra
