// "Repair runtime" from the page in a real window: a launch on a broken environment fails,
// the page offers the repair, the test clicks it and confirms in the page, and the shell
// provisions again from the loopback stand-ins until the studio is in the window. Uses
// vantle-studio-testhooks with the real boot run (ZEFRA_TEST_REAL_BOOT) and a page probe.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/fs_util.h"
#include "gui/x_close.h"
#include "gui/x_display.h"
#include "gui/x_focus.h"
#include "platform/bounded_run.h"
#include "platform/process.h"
#include "support/scratch.h"
#include "support/stand_ins.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& pred, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return pred();
}

/// Standard output of a short helper (curl), which gets 15 s to finish.
std::optional<std::string> output_of(const std::string& program, std::vector<std::string> args) {
  auto r = platform::run_bounded(platform::make_command(program, std::move(args)), 15s);
  if (!r || !r->status.success()) return std::nullopt;
  return r->out;
}

/// The port of the uvicorn backend whose parent is `shell`, and its pid.
std::optional<std::pair<pid_t, std::string>> find_backend(pid_t shell) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != shell || state == "Z") continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::vector<std::string> argv;
    for (std::string arg; std::getline(cmdline, arg, '\0');) argv.push_back(arg);
    if (argv.size() != 8 || argv[3] != "backend.server:app" || argv[6] != "--port") continue;
    return std::make_pair(static_cast<pid_t>(std::stoi(name)), argv[7]);
  }
  return std::nullopt;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::optional<std::string> line_with_prefix(const fs::path& file, std::string_view prefix) {
  for (const auto& l : lines_of(file)) {
    if (l.starts_with(prefix)) return l.substr(prefix.size());
  }
  return std::nullopt;
}

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(RepairRuntimeEndToEnd, BrokenEnvironmentRepairedFromThePage) {
  if (::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // The process's display connection, open from here to the end, so that the server never
  // resets under the shell.
  ASSERT_TRUE(gui_test::open_display()) << "the X display accepts no connection";
  TempDir tmp;
  StandIns stand_ins(tmp.path());
  const fs::path data = stand_ins.data_dir();
  const fs::path hook_log = tmp / "hooks.log";

  // A runtime that says it is ready but has lost its packages, and the user's own work. Its
  // interpreter still runs, so the shell's own check after the failure finds nothing to
  // recover by itself and the choice is the user's.
  fs::create_directories(data / ".venv" / "bin");
  ASSERT_TRUE(write_file(data / ".venv" / "bin" / "python",
                         "#!/bin/sh\n[ \"$1\" = -c ] && exec " + std::string(ZEFRA_TEST_PYTHON) +
                             " \"$@\"\necho 'No module named uvicorn' >&2\nexit 1\n"));
  fs::permissions(data / ".venv" / "bin" / "python", fs::perms(0755));
  ASSERT_TRUE(write_file(data / ".runtime_ready_v1", "ok"));
  fs::create_directories(data / "projects");
  ASSERT_TRUE(write_file(data / "projects" / "cuts.json", "{\"cuts\": [12, 40]}"));

  platform::Command cmd;
  cmd.program = ZEFRA_TESTHOOKS_EXE;
  cmd.stdin_mode = platform::Stdio::Null;
  cmd.stdout_mode = platform::Stdio::Null;
  cmd.env_set = stand_ins.env();
  cmd.env_set.insert(
      cmd.env_set.end(),
      {{"ZEFRA_TEST_REAL_BOOT", "1"},
       {"ZEFRA_TEST_HOOK_LOG", hook_log.string()},
       {"ZEFRA_TEST_PROBE", std::string(ZEFRA_SOURCE_DIR) + "/tests/e2e/probe_repair.js"},
       {"UV_TORCH_BACKEND", ""},
       {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" + std::string(ZEFRA_SOURCE_DIR) +
                            "/tests/gui/lsan_suppressions.txt"}});
  auto spawned = platform::spawn(cmd);
  ASSERT_TRUE(spawned) << spawned.error();
  platform::Process shell = std::move(*spawned);
  struct Reaper {
    platform::Process& shell;
    ~Reaper() {
      if (shell.observed_status()) return;
      if (auto backend = find_backend(shell.pid())) ::kill(backend->first, SIGKILL);
      (void)shell.kill();
      (void)shell.wait();
    }
  } reaper{shell};

  // The first launch fails on the broken interpreter; the probe repairs from the page.
  ASSERT_TRUE(eventually([&] { return line_with_prefix(hook_log, "report ").has_value(); }, 180s))
      << "the page never showed the error screen with the repair";
  const auto report = nlohmann::json::parse(*line_with_prefix(hook_log, "report "));
  EXPECT_TRUE(report["error"].get<std::string>().starts_with("Backend server exited early"))
      << report;
  EXPECT_EQ(report["question"], true) << "the repair did not ask first";
  EXPECT_EQ(report["log"], "Repairing runtime...");

  // The second provisioning runs and the studio comes up in the window.
  std::optional<std::pair<pid_t, std::string>> backend;
  ASSERT_TRUE(eventually(
      [&] {
        backend = find_backend(shell.pid());
        if (!backend) return false;
        auto status = output_of(
            "/usr/bin/curl",
            {"-fsS", "--max-time", "10", "http://127.0.0.1:" + backend->second + "/api/status"});
        if (!status) return false;
        auto j = nlohmann::json::parse(*status, nullptr, false);
        return j.is_object() && j["requests"].value("GET /", 0) >= 1;
      },
      180s))
      << "the studio never came up after the repair";

  const auto hooks = lines_of(hook_log);
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "command repair_runtime {\"started\":true}"), 1);
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "boot 2"), 1) << "no second boot run";
  EXPECT_EQ(read_file(data / ".runtime_ready_v1").value_or(""), "ok");
  EXPECT_TRUE(fs::is_symlink(data / ".venv" / "bin" / "python") ||
              read_file(data / ".venv" / "bin" / "python").value_or("").find("No module") ==
                  std::string::npos)
      << "the broken interpreter is still there";
  const auto uv_calls = lines_of(data / "runtime" / "calls.log");
  EXPECT_NE(std::find(uv_calls.begin(), uv_calls.end(),
                      "venv|--python|3.12|--clear|" + (data / ".venv").string() + "|"),
            uv_calls.end())
      << "the environment was not made again";
  EXPECT_EQ(read_file(data / "projects" / "cuts.json").value_or(""), "{\"cuts\": [12, 40]}");

  // Closing the window ends the shell and the repaired studio's backend.
  const auto window = gui_test::toplevel_of(shell.pid(), "Vantle Studio");
  ASSERT_TRUE(window) << "no window of the shell";
  ASSERT_TRUE(gui_test::send_close_request(*window));
  ASSERT_TRUE(eventually(
      [&] {
        auto r = shell.try_wait();
        return r && r->has_value();
      },
      20s))
      << "the shell did not exit after its window closed";
  EXPECT_TRUE(shell.observed_status()->success()) << shell.observed_status()->to_string();
  EXPECT_FALSE(alive(backend->first)) << "the backend outlived the shell";
}

}  // namespace
}  // namespace zefra::testing
