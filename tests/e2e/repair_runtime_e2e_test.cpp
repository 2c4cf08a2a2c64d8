// "Repair runtime" from the page in a real window: a launch on a broken environment fails,
// the page offers the repair, the test clicks it and confirms in the page, and the shell
// provisions again from the loopback stand-ins until the studio is in the window. Uses
// vantle-studio-testhooks with the real boot run (ZEFRA_TEST_REAL_BOOT) and a page probe.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/fs_util.h"
#include "gui/helpers/display_test.h"
#include "gui/helpers/x_close.h"
#include "gui/helpers/x_display.h"
#include "gui/helpers/x_focus.h"
#include "os/process/bounded_run.h"
#include "os/process/process.h"
#include "support/hooked_shell.h"
#include "support/liveness.h"
#include "support/log_lines.h"
#include "support/proc_scan.h"
#include "support/scratch.h"
#include "support/stand_ins.h"
#include "support/wait.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Standard output of a short helper (curl), which gets 15 s to finish.
std::optional<std::string> output_of(const std::string& program, std::vector<std::string> args) {
  auto r = os::run_bounded(os::make_command(program, std::move(args)), 15s);
  if (!r || !r->status.success()) return std::nullopt;
  return r->out;
}

class RepairRuntimeEndToEnd : public gui_test::DisplayTest {};

TEST_F(RepairRuntimeEndToEnd, BrokenEnvironmentRepairedFromThePage) {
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

  HookedShellOptions o;
  o.env = stand_ins.env();
  o.env.emplace_back("UV_TORCH_BACKEND", "");
  o.real_boot = true;
  o.hook_log = hook_log;
  o.probe = "tests/e2e/probe_repair.js";
  o.stdout_mode = os::Stdio::Null;
  HookedShell hooked(o);
  ASSERT_TRUE(hooked) << hooked.error();
  os::Process& shell = hooked.process();  // ended with its backend at the end

  // The first launch fails on the broken interpreter; the probe repairs from the page.
  ASSERT_TRUE(eventually([&] { return line_with_prefix(hook_log, "report ").has_value(); }, 180s))
      << "the page never showed the error screen with the repair";
  const auto report = nlohmann::json::parse(*line_with_prefix(hook_log, "report "));
  EXPECT_TRUE(report["error"].get<std::string>().starts_with("Backend server exited early"))
      << report;
  EXPECT_EQ(report["question"], true) << "the repair did not ask first";
  EXPECT_EQ(report["log"], "Repairing runtime...");

  // The second provisioning runs and the studio comes up in the window.
  std::optional<BackendProcess> backend;
  ASSERT_TRUE(eventually(
      [&] {
        backend = backend_of(shell.pid());
        if (!backend) return false;
        std::vector<std::string> args = window_cookie_args(backend->port);
        args.insert(args.end(), {"-fsS", "--max-time", "10",
                                 "http://127.0.0.1:" + backend->port + "/api/status"});
        auto status = output_of("/usr/bin/curl", args);
        if (!status) return false;
        auto j = nlohmann::json::parse(*status, nullptr, false);
        return j.is_object() && j["requests"].value("GET /", 0) >= 1;
      },
      180s, 200ms))
      << "the studio never came up after the repair";

  const auto hooks = read_lines(hook_log);
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "command repair_runtime {\"started\":true}"), 1);
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "boot 2"), 1) << "no second boot run";
  EXPECT_EQ(read_file(data / ".runtime_ready_v1").value_or(""), "ok");
  EXPECT_TRUE(fs::is_symlink(data / ".venv" / "bin" / "python") ||
              read_file(data / ".venv" / "bin" / "python").value_or("").find("No module") ==
                  std::string::npos)
      << "the broken interpreter is still there";
  const auto uv_calls = read_lines(data / "runtime" / "calls.log");
  EXPECT_NE(std::find(uv_calls.begin(), uv_calls.end(),
                      "venv|--python|3.12|--clear|" + (data / ".venv").string() + "|"),
            uv_calls.end())
      << "the environment was not made again";
  // Every install, those after the repair among them, compiled the bytecode of what it
  // installed, so the repaired studio's first start does not.
  std::size_t installs = 0;
  for (const auto& call : uv_calls) {
    if (!call.starts_with("pip|install|")) continue;
    ++installs;
    EXPECT_NE(call.find("|--compile-bytecode|"), std::string::npos) << call;
  }
  EXPECT_GE(installs, 2u) << "PyTorch and the requirements were not installed again";
  EXPECT_EQ(read_file(data / "projects" / "cuts.json").value_or(""), "{\"cuts\": [12, 40]}");
  // The repair's own steps are in the shell's log, as a boot run's are.
  EXPECT_NE(read_file(data / "logs" / "shell.log")
                .value_or("")
                .find("step 0%: Repairing local AI runtime..."),
            std::string::npos)
      << "the repair left no line in shell.log";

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
  EXPECT_FALSE(process_running(backend->pid)) << "the backend outlived the shell";
}

}  // namespace
}  // namespace zefra::testing
