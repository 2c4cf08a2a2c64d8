// The self-test after provisioning with fake runs: which tools run, when a stopped one is
// repaired, and what a second failure reports.

#include "provision/self_test.h"
#include "support/scratch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace zefra {
namespace {

namespace fs = std::filesystem;

struct LogOnly : report::Reporter {
  mutable std::vector<std::string> lines;
  void step(report::Step) const override {}
  void log(std::string_view line) const override { lines.emplace_back(line); }
  void log_droppable(std::string_view line) const override { log(line); }
  void download(std::optional<std::uint8_t>, const report::DownloadProgress&) const override {}
  void error(const report::Failure&) const override {}
  void ready(std::string_view) const override {}
};

os::ExitStatus exited(int code) { return os::ExitStatus{code << 8}; }
os::ExitStatus signalled(int sig) { return os::ExitStatus{sig}; }

/// Scripted outcomes per program, in order; records every run and repair.
struct FakeMac {
  std::map<fs::path, std::deque<std::expected<os::ExitStatus, std::string>>> outcomes;
  std::vector<fs::path> runs, repairs;
  bool repair_works = true;

  ToolRunner runner() {
    return [this](const fs::path& p) -> std::expected<os::ExitStatus, std::string> {
      runs.push_back(p);
      auto& queue = outcomes[p];
      if (queue.empty()) return exited(0);
      auto next = queue.front();
      queue.pop_front();
      return next;
    };
  }
  ToolRepair repairer() {
    return [this](const fs::path& p) -> std::expected<void, std::string> {
      repairs.push_back(p);
      if (!repair_works) return std::unexpected(std::string("codesign ended with exit status: 1"));
      return {};
    };
  }
};

const std::vector<SelfTestTool> kTools = {{"Python", "/d/.venv/bin/python"},
                                          {"uv", "/d/runtime/uv"},
                                          {"FFmpeg", "/d/runtime/ffmpeg/ffmpeg"}};

TEST(SelfTest, EveryToolRunsOnceWhenAllStart) {
  FakeMac mac;
  LogOnly log;
  auto result = self_test_tools(log, kTools, os::HostOs::MacOS, mac.runner(), mac.repairer());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(mac.runs, (std::vector<fs::path>{"/d/.venv/bin/python", "/d/runtime/uv",
                                             "/d/runtime/ffmpeg/ffmpeg"}));
  EXPECT_TRUE(mac.repairs.empty());
}

TEST(SelfTest, AToolStoppedByMacOSIsRepairedAndRunsAgain) {
  struct Case {
    const char* what;
    os::HostOs host;
    std::vector<std::expected<os::ExitStatus, std::string>> ffmpeg_runs;
    bool repair_works;
    std::size_t repairs;
    std::optional<report::FailureKind> failure;  // nullopt: passes
  };
  const Case cases[] = {
      {"killed once, then starts", os::HostOs::MacOS, {signalled(SIGKILL)}, true, 1,
       std::nullopt},
      {"killed twice", os::HostOs::MacOS, {signalled(SIGKILL), signalled(SIGKILL)}, true, 1,
       report::FailureKind::ToolStopped},
      {"repair fails, still killed", os::HostOs::MacOS,
       {signalled(SIGKILL), signalled(SIGKILL)}, false, 1, report::FailureKind::ToolStopped},
      {"repair fails, then starts", os::HostOs::MacOS, {signalled(SIGKILL)}, false, 1,
       std::nullopt},
      {"killed, then cannot be started", os::HostOs::MacOS,
       {signalled(SIGKILL), std::unexpected(std::string("Permission denied"))}, true, 1,
       report::FailureKind::ToolStopped},
      {"an exit status is no kill", os::HostOs::MacOS, {exited(1)}, true, 0,
       report::FailureKind::Other},
      {"another signal is no kill", os::HostOs::MacOS, {signalled(SIGSEGV)}, true, 0,
       report::FailureKind::Other},
      {"cannot be started at all", os::HostOs::MacOS,
       {std::unexpected(std::string("No such file or directory"))}, true, 0,
       report::FailureKind::Other},
      {"Linux never repairs", os::HostOs::Linux, {signalled(SIGKILL)}, true, 0,
       report::FailureKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMac mac;
    mac.repair_works = c.repair_works;
    for (const auto& r : c.ffmpeg_runs) mac.outcomes["/d/runtime/ffmpeg/ffmpeg"].push_back(r);
    LogOnly log;
    auto result = self_test_tools(log, kTools, c.host, mac.runner(), mac.repairer());
    EXPECT_EQ(mac.repairs.size(), c.repairs);
    for (const auto& p : mac.repairs) EXPECT_EQ(p, "/d/runtime/ffmpeg/ffmpeg");
    if (!c.failure) {
      EXPECT_TRUE(result) << result.error();
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, *c.failure);
    EXPECT_NE(result.error().text.find("FFmpeg (/d/runtime/ffmpeg/ffmpeg)"), std::string::npos)
        << result.error().text;
  }
}

TEST(SelfTest, TheFirstToolThatFailsEndsTheTest) {
  FakeMac mac;
  mac.outcomes["/d/.venv/bin/python"].push_back(exited(127));
  LogOnly log;
  auto result = self_test_tools(log, kTools, os::HostOs::MacOS, mac.runner(), mac.repairer());
  ASSERT_FALSE(result);
  EXPECT_EQ(mac.runs, std::vector<fs::path>{"/d/.venv/bin/python"});
  EXPECT_EQ(result.error().text,
            "Python (/d/.venv/bin/python) did not start: `--version` ended with exit status: 127");
}

TEST(SelfTest, NothingRunsAfterProvisioningOnLinux) {
  LogOnly log;
  auto result = self_test_runtime(log, "/nonexistent/runtime", "/nonexistent/python", std::nullopt,
                                  os::HostOs::Linux);
  EXPECT_TRUE(result);
  EXPECT_TRUE(log.lines.empty());
}

TEST(SelfTest, TheRealRunnerReportsHowAProgramEnded) {
  // A program that is killed (here: by itself) is reported with its signal, not as an error
  // of the run.
  const testing::TempDir dir;
  const fs::path script = dir / "kills-itself";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\nkill -KILL $$\n", f);
    std::fclose(f);
  }
  fs::permissions(script, fs::perms::owner_all);
  auto ran = run_tool_version(script);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->signal(), SIGKILL);
}

}  // namespace
}  // namespace zefra
