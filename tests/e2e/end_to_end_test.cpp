// The shipped binary, in a real window, from an empty data folder to the studio and back out:
// first launch, the studio's restart and update actions, closing the window, a warm launch,
// and SIGTERM. Every download is served on loopback by the stand-ins.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/fs_util.h"
#include "gui/helpers/display_test.h"
#include "gui/helpers/x_close.h"
#include "gui/helpers/x_display.h"
#include "gui/helpers/x_focus.h"
#include "gui/helpers/x_shot.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/liveness.h"
#include "support/proc_scan.h"
#include "support/scratch.h"
#include "support/shell_fixture.h"
#include "support/stand_ins.h"
#include "support/wait.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Output {
  int code = -1;
  std::string out;
};

/// Runs a program to its end and returns its exit code and standard output. A program that
/// hangs is killed and fails the test.
Output capture(const std::string& program, std::vector<std::string> args) {
  auto r = run_bounded(program, std::move(args), 30s);
  if (!r) {
    ADD_FAILURE() << r.error();
    return {};
  }
  return {r->status.code().value_or(-1), std::move(r->out)};
}

nlohmann::json http_json(const std::string& port, const std::string& path, bool post = false) {
  std::vector<std::string> args = {"-fsS", "--max-time", "10"};
  // As the window asks: with its session cookie.
  const auto cookie = window_cookie_args(port);
  args.insert(args.end(), cookie.begin(), cookie.end());
  if (post)
    args.insert(args.end(), {"-X", "POST", "-H", "Content-Type: application/json", "-d", "{}"});
  args.push_back("http://127.0.0.1:" + port + path);
  const auto r = capture("/usr/bin/curl", args);
  if (r.code != 0) return nullptr;
  return nlohmann::json::parse(r.out, nullptr, false);
}

/// The shipped shell on the stand-ins, with `user_env`: variables of the user's own
/// environment the shell starts with.
class Shell : public ShellProcess {
 public:
  Shell(const StandIns& stand_ins,
        const std::vector<std::pair<std::string, std::string>>& user_env)
      : ShellProcess(options(stand_ins, user_env)) {
    if (!*this) ADD_FAILURE() << error();
  }

  /// The shell's visible top-level window, once it is mapped.
  std::optional<unsigned long> window() {
    // A sanitizer build on a loaded machine starts slowly.
    return gui_test::toplevel_within(pid(), 60s, "Vantle Studio");
  }

 private:
  static ShellOptions options(const StandIns& stand_ins,
                              const std::vector<std::pair<std::string, std::string>>& user_env) {
    ShellOptions o;
    o.env = stand_ins.env();
    o.env.insert(o.env.end(), user_env.begin(), user_env.end());
    o.stdout_mode = os::Stdio::Null;
    return o;
  }
};

/// Keeps a picture of the window as a test artifact. WebKit may not have painted yet right
/// after a load, so a blank (single-colour) picture is taken again for a while.
void screenshot(unsigned long window, const std::string& name) {
  fs::create_directories(ZEFRA_ARTIFACT_DIR);
  std::optional<gui_test::Image> shot;
  std::string error;
  eventually(
      [&] {
        auto grabbed = gui_test::grab_window(window);
        if (!grabbed) {
          error = grabbed.error();
          return false;
        }
        shot = std::move(*grabbed);
        return shot->count_unlike_corner() > 0;
      },
      std::chrono::seconds(5), 200ms);
  if (!shot) {
    ADD_FAILURE() << "no picture of the window for " << name << ": " << error;
    return;
  }
  if (auto written = gui_test::write_png(*shot, fs::path(ZEFRA_ARTIFACT_DIR) / name); !written) {
    ADD_FAILURE() << written.error();
  }
}

/// Waits for the backend to serve the studio page to the window, and returns it.
std::optional<BackendProcess> studio_in_window(pid_t shell, std::chrono::seconds timeout) {
  std::optional<BackendProcess> serving;
  eventually(
      [&] {
        const auto backend = backend_of(shell);
        if (!backend) return false;
        const auto status = http_json(backend->port, "/api/status");
        if (status.is_object() && status["requests"].value("GET /", 0) >= 1) serving = backend;
        return serving.has_value();
      },
      timeout, 200ms);
  return serving;
}

/// Seconds since the test began, for the progress lines.
double elapsed() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
#define PROGRESS(what) std::fprintf(stderr, "[%6.1fs] %s\n", elapsed(), what)

class EndToEnd : public gui_test::DisplayTest {};

TEST_F(EndToEnd, FirstLaunchRestartUpdateCloseWarmLaunchAndSigterm) {
  elapsed();
  StandIns stand_ins(tmp.path());
  const fs::path data = stand_ins.data_dir();
  const fs::path uv_calls = data / "runtime" / "calls.log";

  // The user's own environment points at another Python (an installer's PYTHONHOME, a
  // start-up file, an activated environment): none of it may reach the runtime's tools, its
  // interpreter or the backend, on the first launch or a later one.
  ASSERT_TRUE(write_file(tmp.path() / "startup.py", "raise SystemExit('start-up file ran')\n"));
  const std::vector<std::pair<std::string, std::string>> another_python{
      {"PYTHONHOME", (tmp.path() / "another python").string()},
      {"PYTHONSTARTUP", (tmp.path() / "startup.py").string()},
      {"PYTHONPATH", (tmp.path() / "another python" / "lib").string()},
      {"VIRTUAL_ENV", (tmp.path() / "activated").string()}};

  // First launch: provisioning from nothing, then the studio in the window.
  Shell first(stand_ins, another_python);
  ASSERT_GT(first.pid(), 0);
  const auto window = first.window();
  ASSERT_TRUE(window.has_value()) << "the shell's window never appeared";
  screenshot(*window, "e2e-launcher-first-launch.png");

  PROGRESS("window shown");
  auto backend = studio_in_window(first.pid(), 120s);
  ASSERT_TRUE(backend.has_value()) << "the window never showed the studio";
  PROGRESS("studio in the window");
  screenshot(*window, "e2e-studio.png");
  EXPECT_EQ(read_file(data / ".runtime_ready_v1").value_or(""), "ok");
  EXPECT_TRUE(is_regular_file_follow(data / "runtime" / "ffmpeg" / "ffmpeg"));
  auto status = http_json(backend->port, "/api/status");
  EXPECT_EQ(status["shell_version"], "2.0.0");
  // Only the window is answered: not a program without its cookie, not a page of another
  // name that resolves here.
  std::vector<std::string> secrets{session_secret_of_port(backend->port)};
  ASSERT_EQ(secrets[0].size(), 64u);
  const auto refused = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-sS", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}"});
    args.push_back("http://127.0.0.1:" + backend->port + "/");
    return capture("/usr/bin/curl", args).out == "403";
  };
  EXPECT_TRUE(refused({})) << "a request without the window's cookie was answered";
  auto forged = window_cookie_args(backend->port);
  forged.insert(forged.end(), {"-H", "Host: rebound.example:" + backend->port});
  EXPECT_TRUE(refused(forged)) << "a request for another name was answered";
  EXPECT_EQ(status["data_dir"], data.string());

  // The studio asks for a restart: the same build comes back on the same port.
  ASSERT_FALSE(http_json(backend->port, "/api/restart", true).is_null());
  std::optional<BackendProcess> restarted;
  ASSERT_TRUE(eventually(
      [&] {
        restarted = backend_of(first.pid());
        return restarted && restarted->pid != backend->pid &&
               http_json(restarted->port, "/api/status").is_object();
      },
      60s, 200ms));
  EXPECT_EQ(restarted->port, backend->port);
  secrets.push_back(session_secret_of_port(restarted->port));
  EXPECT_NE(secrets[1], secrets[0]) << "the restart kept the old secret";

  PROGRESS("restarted");
  // The studio stages an update and restarts: the new build is promoted and runs.
  const auto staged = http_json(backend->port, "/api/stage-update", true);
  ASSERT_TRUE(staged.is_object());
  const std::string new_version = staged["version"];
  ASSERT_TRUE(eventually(
      [&] {
        auto s = http_json(backend->port, "/api/status");
        return s.is_object() && s["studio_version"] == new_version;
      },
      60s, 200ms));
  status = http_json(backend->port, "/api/status");
  EXPECT_EQ(status["build_dir"], (data / "studio_override").string());
  EXPECT_FALSE(fs::exists(data / "studio_override_pending"));
  const auto updated = backend_of(first.pid());
  ASSERT_TRUE(updated.has_value());

  PROGRESS("update promoted");
  // Closing the window ends the shell and its backend.
  ASSERT_TRUE(gui_test::send_close_request(*window));
  const auto first_exit = first.exit_within(20s);
  ASSERT_TRUE(first_exit.has_value()) << "the shell did not exit after its window closed";
  EXPECT_TRUE(first_exit->success()) << first_exit->to_string();
  EXPECT_FALSE(process_running(updated->pid)) << "the backend outlived the shell";

  PROGRESS("shell exited after close");
  // What the first launch leaves in its log files for a bug report.
  const std::string shell_log = read_file(data / "logs" / "shell.log").value_or("");
  const std::vector<std::string> logged{
      "step 8%",
      "Downloaded ",
      ", checksum verified (SHA-256 ",
      "Backend started: pid " + std::to_string(backend->pid) + ", port " +
          backend->port,
      "Backend exited: pid " + std::to_string(backend->pid) + ", exit status: 42",
      "Studio ready at http://127.0.0.1:",
      "Stopping the backend (pid " + std::to_string(updated->pid) + ") at exit",
      "Shell exiting"};
  for (const auto& line : logged) {
    EXPECT_NE(shell_log.find(line), std::string::npos) << line << "\n" << shell_log;
  }
  EXPECT_NE(read_file(data / "logs" / "backend.log").value_or("").find("Uvicorn running on"),
            std::string::npos);
  // The secrets are in no log, and not in the diagnostics.
  os::Command diagnose;
  diagnose.program = ZEFRA_SHELL_EXE;
  diagnose.args = {"--diagnostics"};
  diagnose.env_set = stand_ins.env();
  diagnose.stdout_mode = os::Stdio::Piped;
  const auto diagnostics = run_bounded(diagnose, 60s);
  ASSERT_TRUE(diagnostics.has_value()) << diagnostics.error();
  EXPECT_NE(diagnostics->out.find("Shell exiting"), std::string::npos) << diagnostics->out;
  for (const auto& secret : secrets) {
    for (const auto& text : {shell_log, read_file(data / "logs" / "backend.log").value_or(""),
                             diagnostics->out}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << "a session secret was written down";
    }
  }
  // Warm launch: no provisioning, the promoted build comes straight up.
  const auto uv_calls_before = read_file(uv_calls).value_or("");
  Shell second(stand_ins, another_python);
  // A warm launch is quick, and can finish before the launcher page has loaded; its final
  // event must still reach the page.
  auto warm = studio_in_window(second.pid(), 60s);
  ASSERT_TRUE(warm.has_value());
  EXPECT_EQ(read_file(uv_calls).value_or(""), uv_calls_before) << "uv ran on a warm launch";
  EXPECT_EQ(http_json(warm->port, "/api/status")["studio_version"], new_version);
  // The studio's origin stays: the warm launch's backend is on the first launch's port, unless
  // another program (another test's shell on this machine, say) holds it just then, which the
  // log must say.
  if (warm->port != backend->port) {
    const std::string warm_log = read_file(data / "logs" / "shell.log").value_or("");
    EXPECT_NE(warm_log.find("Port " + backend->port + " is taken by"), std::string::npos)
        << "the warm launch left the studio's port " << backend->port << " for " << warm->port
        << " without saying why";
  }
  PROGRESS("warm launch shows the studio");
  if (auto w = second.window()) screenshot(*w, "e2e-studio-warm-launch.png");

  PROGRESS("warm screenshot taken");
  // SIGTERM takes the same exit path.
  ASSERT_EQ(::kill(second.pid(), SIGTERM), 0);
  const auto second_exit = second.exit_within(20s);
  ASSERT_TRUE(second_exit.has_value()) << "the shell ignored SIGTERM";
  EXPECT_TRUE(second_exit->success()) << second_exit->to_string();
  EXPECT_FALSE(process_running(warm->pid)) << "the backend outlived the shell";
}

}  // namespace
}  // namespace zefra::testing
