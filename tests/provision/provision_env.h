#pragma once
// The world a provisioning test runs in: a data folder, a loopback download server, and a
// PATH holding only the system tools (wrapped to record their command lines) and HOME
// pointing into the scratch folder, so nothing of the machine's own uv or FFmpeg is found.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/fs_util.h"
#include "common/settings.h"
#include "support/fake_app.h"
#include "support/http_fixture.h"
#include "support/scratch.h"

namespace zefra::testing {

/// A curl command line as the product builds it with the shipped limits: https only, the
/// connect time-out and the low-speed limit, for a small request (`small`) the total time
/// limit too, then the request's own arguments.
inline std::vector<std::string> curl_line(bool small, std::vector<std::string> own) {
  std::vector<std::string> line{"curl",          "--proto",         "=https", "--proto-redir",
                                "=https",        "--connect-timeout", "30",   "--speed-limit",
                                "1024",          "--speed-time",    "60"};
  if (small) line.insert(line.end(), {"--max-time", "60"});
  line.insert(line.end(), own.begin(), own.end());
  return line;
}
inline constexpr bool kSmallRequest = true, kTransfer = false;

class ProvisionTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::filesystem::path data, runtime, www, commands_log;
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<ScopedEnv> path_env, home_env, no_proxy_env;
  std::shared_ptr<FakeApp> app = make_fake_app();
  settings::DownloadLimits limits;  // the shipped ones

  void SetUp() override {
    data = tmp / "data";
    runtime = data / "runtime";
    www = tmp / "www";
    commands_log = tmp / "commands.log";
    std::filesystem::create_directories(www);
    std::filesystem::create_directories(tmp / "home");
    server = std::make_unique<HttpServer>(www);
    const auto tools = make_tool_dir(tmp / "tools", commands_log);
    path_env = std::make_unique<ScopedEnv>("PATH", tools.string());
    home_env = std::make_unique<ScopedEnv>("HOME", (tmp / "home").string());
    no_proxy_env = std::make_unique<ScopedEnv>("NO_PROXY", "127.0.0.1");
  }

  void TearDown() override {
    no_proxy_env.reset();
    home_env.reset();
    path_env.reset();
    server.reset();
  }

  /// Lines of a call log ("name|arg|...|"), or none when it does not exist.
  static std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> commands() const { return lines_of(commands_log); }

  /// The percentages of the step events, in order.
  std::vector<int> steps() const {
    std::vector<int> out;
    for (const auto& e : app->events())
      if (!e["pct"].is_null() && !e["message"].is_null()) out.push_back(e["pct"].get<int>());
    return out;
  }

  /// Copies the fake uv to `dir`/uv, as if provisioned or installed there.
  std::filesystem::path install_fake_uv(const std::filesystem::path& dir) const {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(fake_uv_path(), dir / "uv",
                               std::filesystem::copy_options::overwrite_existing);
    return dir / "uv";
  }
};

/// "a|b|c|" for a command line.
inline std::string call(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p + "|";
  return out;
}
inline std::string call(std::initializer_list<std::string> parts) {
  return call(std::vector<std::string>(parts));
}

}  // namespace zefra::testing
