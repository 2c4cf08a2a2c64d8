// What the Mac smoke test (packaging/macos/smoke-test.sh) relies on, run here with the shipped
// Linux shell in a real window: its Python stand-ins provision a first launch, the smoke
// studio build in the data folder's studio_override slot is the one that runs, and its page
// reports to its backend's log whether the page API let it or a frame of another origin in.
// The lines the script reads (backend.log's "[smoke] REPORT", shell.log's "Backend started",
// "Studio ready at", "Shell exiting") are the ones checked.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "common/fs_util.h"
#include "common/host.h"
#include "common/settings.h"
#include "gui/helpers/display_test.h"
#include "gui/helpers/x_close.h"
#include "gui/helpers/x_display.h"
#include "gui/helpers/x_focus.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/liveness.h"
#include "support/proc_scan.h"
#include "support/scratch.h"
#include "support/shell_fixture.h"
#include "support/wait.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// The stand-ins' name for the host this test runs on.
std::string stand_in_host() {
  constexpr Host host = current_host();
  const std::string os = host.os == HostOs::MacOS ? "macos-" : "linux-";
  return os + (host.arch == HostArch::Arm64 ? "arm64" : "x86_64");
}

/// One line from `fd`, waiting at most `limit` for it; "" when none came.
std::string read_line(int fd, std::chrono::seconds limit) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  char c = 0;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

/// The text after `prefix` on the last line of `file` that holds it, or nothing. The script reads
/// the last one too: a start that lost its port to another program is followed by the one that
/// serves the studio.
std::optional<std::string> after(const fs::path& file, const std::string& prefix) {
  const std::string text = read_file(file).value_or("");
  const auto at = text.rfind(prefix);
  if (at == std::string::npos) return std::nullopt;
  const auto end = text.find('\n', at);
  return text.substr(at + prefix.size(), end == std::string::npos ? end : end - at - prefix.size());
}

class MacSmokeStudio : public gui_test::DisplayTest {};

TEST_F(MacSmokeStudio, StandInsProvisionTheSmokeStudioWhosePageAndForeignFrameAreRefused) {
  const fs::path smoke = fs::path(ZEFRA_SOURCE_DIR) / "packaging" / "macos" / "smoke";

  // The stand-ins, stopped when their input ends (or with their group, should the test fail).
  os::Command serve;
  serve.program = ZEFRA_TEST_PYTHON;
  serve.args = {(smoke / "stand_ins.py").string(), "--root", (tmp / "stand-ins").string(),
                "--host", stand_in_host()};
  serve.stdin_mode = os::Stdio::Piped;
  serve.stdout_mode = os::Stdio::Piped;
  OwnedChild stand_ins(serve, "the smoke test's stand-ins");
  ASSERT_TRUE(stand_ins) << stand_ins.error();
  os::UniqueFd input = stand_ins.process().take_stdin();
  os::UniqueFd output = stand_ins.process().take_stdout();
  const std::string ready = read_line(output.get(), 30s);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(ready, m, std::regex(R"(STAND-INS port=\d+ pid=\d+ tools=(.+) url=(\S+))")))
      << "the stand-ins said: " << ready;
  const std::string tools = m[1];

  // The smoke studio in the slot the shell prefers, as the script puts it there.
  const fs::path data = tmp / "data" / std::string(settings::kAppIdentifier);
  fs::create_directories(data);
  fs::copy(smoke / "studio", data / "studio_override", fs::copy_options::recursive);
  const std::string token = "token-" + std::to_string(::getpid());
  ASSERT_TRUE(write_file(data / "studio_override" / "smoke.json",
                         nlohmann::json{{"token", token}}.dump()));

  ShellOptions o;
  o.env = {{"PATH", tools},
           {"HOME", (tmp / "home").string()},
           {"XDG_DATA_HOME", (tmp / "data").string()},
           {"NO_PROXY", "127.0.0.1"}};
  o.output_log = tmp / "shell-output.log";
  ShellProcess shell(o);
  ASSERT_TRUE(shell) << shell.error();

  const fs::path backend_log = data / "logs" / "backend.log";
  const fs::path shell_log = data / "logs" / "shell.log";
  auto reported = [&](const std::string& what) {
    return after(backend_log, "[smoke] REPORT " + what);
  };
  std::optional<std::string> studio_api, data_frame, other_host;
  const bool all = eventually(
      [&] {
        studio_api = reported("studio-api ");
        data_frame = reported("frame-api data ");
        other_host = reported("frame-api other-host ");
        return reported("studio-loaded ") && studio_api && data_frame && other_host;
      },
      180s, 250ms);
  ASSERT_TRUE(all) << "backend.log:\n"
                   << read_file(backend_log).value_or("none") << "\nshell.log:\n"
                   << read_file(shell_log).value_or("none");
  std::fprintf(stderr, "studio page: %s\ndata: frame: %s\nother host's frame: %s\n",
               studio_api->c_str(), data_frame->c_str(), other_host->c_str());
  // The studio's own page, and frames of other origins in it, are all kept out: the data:
  // frame loads and is refused; the other host's is refused, or never even loaded.
  auto refused = [](const std::string& said) {
    return said.starts_with("rejected") || said.starts_with("none");
  };
  EXPECT_TRUE(refused(*studio_api)) << *studio_api;
  EXPECT_TRUE(refused(*data_frame)) << *data_frame;
  const bool other_loaded = read_file(backend_log).value_or("").find(
                                "GET /frame.html?for=other-host") != std::string::npos;
  EXPECT_TRUE(refused(*other_host) || (other_host->starts_with("no answer") && !other_loaded))
      << *other_host << " (loaded: " << other_loaded << ")";
  EXPECT_NE(read_file(tmp / "stand-ins" / "requests.log").value_or("").find("GET /github.com/"),
            std::string::npos)
      << "the first launch did not download uv from the stand-ins";

  // The lines the script reads to find the backend and the studio.
  const auto started = after(shell_log, "Backend started: pid ");
  ASSERT_TRUE(started) << read_file(shell_log).value_or("none");
  ASSERT_TRUE(std::regex_match(*started, m, std::regex(R"((\d+), port (\d+))"))) << *started;
  const pid_t backend_pid = std::stoi(m[1]);
  const std::string port = m[2];
  EXPECT_EQ(after(shell_log, "Studio ready at "), "http://127.0.0.1:" + port + "/");
  const auto backend = backend_of(shell.pid());
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->pid, backend_pid);
  // The script's curl check: the smoke studio answers only requests with the window's cookie
  // and its own address, as the demo studio does.
  EXPECT_NE(read_file(backend_log).value_or("").find("[smoke] session cookie checked: yes"),
            std::string::npos);
  const auto status_of = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"-sS", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("http://127.0.0.1:" + port + "/");
    auto done = run_bounded("/usr/bin/curl", args, 30s);
    return done ? done->out : done.error();
  };
  const auto cookie = window_cookie_args(port);
  auto rebound = cookie;
  rebound.insert(rebound.end(), {"-H", "Host: rebound.example:" + port});
  EXPECT_EQ(status_of({}), "403") << "a request without the window's cookie was answered";
  EXPECT_EQ(status_of(rebound), "403") << "a request for another name was answered";
  EXPECT_EQ(status_of(cookie), "200") << "the window's own request was refused";

  const auto window = gui_test::toplevel_of(shell.pid(), "Vantle Studio");
  ASSERT_TRUE(window) << "no window of the shell";
  ASSERT_TRUE(gui_test::send_close_request(*window));
  const auto status = shell.exit_within(30s);
  ASSERT_TRUE(status) << "the shell did not exit after its window closed";
  EXPECT_TRUE(status->success()) << status->to_string();
  EXPECT_FALSE(process_running(backend_pid)) << "the backend outlived the shell";
  EXPECT_TRUE(eventually(
      [&] { return read_file(shell_log).value_or("").find("Shell exiting") != std::string::npos; },
      10s));

  input.reset();  // the stand-ins stop once their input ends
  const auto stopped = stand_ins.wait(Deadline{20s});
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(stopped->success()) << stopped->to_string();
}

}  // namespace
}  // namespace zefra::testing
