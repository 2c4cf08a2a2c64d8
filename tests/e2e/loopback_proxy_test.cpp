// The shipped shell behind a proxy that the studio must never go through: the proxy named in
// the environment the app was started with, or the desktop's manual proxy with an empty
// exception list (GNOME's settings in a keyfile of the test's own). A recording proxy on
// loopback refuses and records every loopback request; the window must still show the studio,
// and uv and the backend must be handed the proxy with loopback excepted.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/fs_util.h"
#include "gui/helpers/display_test.h"
#include "gui/helpers/x_display.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/http_fixture.h"
#include "support/proc_scan.h"
#include "support/scratch.h"
#include "support/shell_fixture.h"
#include "support/stand_ins.h"
#include "support/wait.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

nlohmann::json studio_status(const std::string& port) {
  std::vector<std::string> args = window_cookie_args(port);
  args.insert(args.end(), {"-fsS", "--noproxy", "*", "--max-time", "10",
                           "http://127.0.0.1:" + port + "/api/status"});
  auto r = run_bounded("/usr/bin/curl", args, 30s);
  if (!r || !r->status.success()) return nullptr;
  return nlohmann::json::parse(r->out, nullptr, false);
}

// The variables of a running process.
std::map<std::string, std::string> environment_of(pid_t pid) {
  std::map<std::string, std::string> out;
  auto text = read_file("/proc/" + std::to_string(pid) + "/environ");  // linux-only: /proc
  if (!text) return out;
  std::size_t pos = 0;
  while (pos < text->size()) {
    const std::size_t end = std::min(text->find('\0', pos), text->size());
    const std::string entry = text->substr(pos, end - pos);
    if (const auto eq = entry.find('='); eq != std::string::npos) {
      out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    pos = end + 1;
  }
  return out;
}

class LoopbackProxy : public gui_test::DisplayTest {};

TEST_F(LoopbackProxy, TheStudioNeverGoesThroughTheProxy) {
  enum class Source { Environment, Desktop };
  for (const Source source : {Source::Environment, Source::Desktop}) {
    const bool desktop = source == Source::Desktop;
    SCOPED_TRACE(desktop ? "desktop's manual proxy" : "environment's proxy");
    const fs::path run = tmp / (desktop ? "desktop" : "environment");
    fs::create_directories(run);
    StandIns stand_ins(run / "world");
    ProxyServer proxy(run / "proxy.log", {});
    ShellOptions o;
    o.env = stand_ins.env();
    // Nothing excepts loopback but the shell itself.
    for (const char* name : {"NO_PROXY", "no_proxy"}) o.env.emplace_back(name, "");
    if (desktop) {
      fs::create_directories(run / "config/glib-2.0/settings");
      ASSERT_TRUE(write_file(run / "config/glib-2.0/settings/keyfile",
                             "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n"
                             "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
                                 std::to_string(proxy.port()) +
                                 "\n[system/proxy/https]\nhost='127.0.0.1'\nport=" +
                                 std::to_string(proxy.port()) + "\n"));
      for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                               "ALL_PROXY", "all_proxy"}) {
        o.env.emplace_back(name, "");
      }
      o.env.insert(o.env.end(), {{"GSETTINGS_BACKEND", "keyfile"},
                                 {"XDG_CONFIG_HOME", (run / "config").string()},
                                 {"XDG_CURRENT_DESKTOP", "GNOME"},
                                 {"GIO_USE_PROXY_RESOLVER", "gnome"}});
    } else {
      for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                               "ALL_PROXY"}) {
        o.env.emplace_back(name, proxy.url());
      }
    }
    o.stdout_mode = os::Stdio::Null;
    ShellProcess shell(o);  // ended with its backend at the end of the case
    ASSERT_TRUE(shell) << shell.error();

    std::optional<BackendProcess> serving;
    eventually(
        [&] {
          const auto backend = backend_of(shell.pid());
          if (!backend) return false;
          const auto status = studio_status(backend->port);
          if (status.is_object() && status["requests"].value("GET /", 0) >= 1) serving = backend;
          return serving.has_value();
        },
        150s, 250ms);
    const auto asked = proxy.requests();
    for (const auto& line : asked) EXPECT_FALSE(line.starts_with("LOOPBACK")) << line;
    ASSERT_TRUE(serving.has_value()) << "the window never showed the studio; the proxy saw: "
                                     << ::testing::PrintToString(asked);

    // The backend has the proxy for its own downloads, with loopback excepted.
    const auto backend_env = environment_of(serving->pid);
    auto no_proxy = backend_env.count("NO_PROXY") ? backend_env.at("NO_PROXY") : "";
    EXPECT_NE(no_proxy.find("127.0.0.1"), std::string::npos) << no_proxy;
    EXPECT_NE(no_proxy.find("localhost"), std::string::npos) << no_proxy;
    const std::string proxy_address = desktop ? proxy.url() : proxy.url();
    EXPECT_EQ(backend_env.count("HTTPS_PROXY") ? backend_env.at("HTTPS_PROXY") : "",
              proxy_address);
    // So has every uv command that reaches the network.
    std::ifstream uv_env(stand_ins.data_dir() / "runtime" / "env.log");
    int calls = 0;
    for (std::string line; std::getline(uv_env, line);) {
      if (line.starts_with("--version|")) continue;  // asks nothing of the network
      ++calls;
      EXPECT_NE(line.find("HTTPS_PROXY=" + proxy_address + "|"), std::string::npos) << line;
      EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << line;
    }
    EXPECT_GE(calls, 3);  // the environment, PyTorch, the requirements
  }
}

}  // namespace
}  // namespace zefra::testing
