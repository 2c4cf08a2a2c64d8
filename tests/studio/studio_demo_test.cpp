// The demo studio build laid out in the build tree, run the way the shell runs it: the Debian
// interpreter with Debian's uvicorn on a free loopback port, talked to with curl.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "os/posix_calls.h"
#include "os/process/process.h"
#include "studio/studio_dirs.h"
#include "support/bounded_child.h"
#include "temp_tree.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::Process;
using os::Stdio;

const fs::path kDemo = fs::path(ZEFRA_BINARY_DIR) / "resources";

int free_port() {
  const int fd = os::cloexec_socket(AF_INET, SOCK_STREAM).release();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool accepts(int port) {
  const int fd = os::cloexec_socket(AF_INET, SOCK_STREAM).release();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

struct Reply {
  int status = 0;
  std::string body;
};

// One request with the system's curl; the status code comes last on its own line.
Reply curl(int port, const std::string& path, std::vector<std::string> extra = {}) {
  os::Command cmd;
  cmd.program = "curl";
  cmd.args = {"-sS", "--max-time", "15", "-o", "-", "-w", "\n%{http_code}"};
  cmd.args.insert(cmd.args.end(), extra.begin(), extra.end());
  cmd.args.push_back("http://127.0.0.1:" + std::to_string(port) + path);
  cmd.stdout_mode = Stdio::Piped;
  auto ran = testing::run_bounded(cmd, 30s);
  if (!ran) {
    ADD_FAILURE() << ran.error();
    return {};
  }
  const std::string& out = ran->out;
  const std::size_t nl = out.rfind('\n');
  if (nl == std::string::npos) return {};
  return {std::atoi(out.c_str() + nl + 1), out.substr(0, nl)};
}

const std::vector<std::string> kJsonPost = {"-X", "POST", "-H", "Content-Type: application/json",
                                            "--data", "{}"};

std::string version_text(const StudioVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// The demo backend as the shell starts it, killed at the end of the test if still running.
class DemoBackend {
 public:
  /// Starts it and waits until it accepts connections. Another process may take the free
  /// port before uvicorn binds it, so a start that dies early is tried again on a new port.
  DemoBackend(const fs::path& data_dir,
              std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
      port_ = free_port();
      os::Command cmd;
      cmd.program = ZEFRA_TEST_PYTHON;
      cmd.args = {"-m", "uvicorn", "backend.server:app", "--host", "127.0.0.1",
                  "--port", std::to_string(port_)};
      cmd.cwd = kDemo;
      cmd.env_set = {{"ZEFRA_DATA_DIR", data_dir.string()},
                     {"ZEFRA_QUARNEL_MANAGED", "1"},
                     {"ZEFRA_SHELL_VERSION", "2.0.0"},
                     {"PYTHONPATH", kDemo.string()},
                     {"PYTHONUTF8", "1"},
                     // Keeps the laid-out build free of byte-code folders.
                     {"PYTHONDONTWRITEBYTECODE", "1"}};
      cmd.env_set.insert(cmd.env_set.end(), extra_env.begin(), extra_env.end());
      cmd.stdout_mode = Stdio::Null;  // the shell discards it too; errors show on stderr
      auto proc = testing::spawn_in_group(cmd);
      if (!proc) {
        ADD_FAILURE() << "uvicorn: " << proc.error();
        return;
      }
      stop();
      process_.emplace(std::move(*proc));
      ready_ = wait_ready(20s);
    }
  }
  ~DemoBackend() { stop(); }

  int port() const { return port_; }

  bool ready() const { return ready_; }

  /// Waits until the port accepts connections; false when the process ends first.
  bool wait_ready(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (process_ && std::chrono::steady_clock::now() < deadline) {
      if (accepts(port_)) return true;
      auto st = process_->try_wait();
      if (!st || *st) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  /// The exit code once the process has ended by itself within `timeout`.
  std::optional<int> exit_code(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (process_ && std::chrono::steady_clock::now() < deadline) {
      auto st = process_->try_wait();
      if (!st) return std::nullopt;
      if (*st) return (*st)->code();
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  void stop() {
    if (process_) testing::stop_child(*process_, "the demo backend (uvicorn)");
  }

  bool running() {
    if (!process_) return false;
    auto st = process_->try_wait();
    return st && !*st;
  }

 private:
  int port_ = 0;
  bool ready_ = false;
  std::optional<Process> process_;
};

TEST(StudioDemo, LaidOutAsAValidBuild) {
  EXPECT_TRUE(is_valid_studio_dir(kDemo));
  EXPECT_TRUE(fs::is_regular_file(kDemo / "backend" / "version.py"));
  const std::string reqs = testing::get_file(kDemo / "requirements.txt");
  EXPECT_NE(reqs.find("uvicorn"), std::string::npos) << reqs;
}

TEST(StudioDemo, AnswersOnlyTheWindowThatHoldsTheSessionCookie) {
  testing::TempDir tmp;
  const std::string secret(64, 'a');
  // An FFmpeg that says which secret it was given.
  const fs::path ffmpeg_dir = tmp.path() / "ffmpeg";
  testing::put_file(ffmpeg_dir / "ffmpeg",
                    "#!/bin/sh\necho \"ffmpeg version secret-${ZEFRA_SESSION_SECRET:-none}\"\n");
  fs::permissions(ffmpeg_dir / "ffmpeg", fs::perms::owner_all);
  DemoBackend backend(tmp.path() / "data", {{"ZEFRA_SESSION_SECRET", secret},
                                            {"ZEFRA_FFMPEG_DIR", ffmpeg_dir.string()}});
  ASSERT_TRUE(backend.ready());
  const std::string own = "Cookie: zefra_session=" + secret;
  const std::string port = std::to_string(backend.port());
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"no cookie", {}, 403},
      {"another secret", {"-H", "Cookie: zefra_session=" + std::string(64, 'b')}, 403},
      {"the secret under another name", {"-H", "Cookie: other=" + secret}, 403},
      {"a name of another site", {"-H", own, "-H", "Host: rebound.example:" + port}, 403},
      {"another port in Host", {"-H", own, "-H", "Host: 127.0.0.1:1"}, 403},
      {"localhost in Host", {"-H", own, "-H", "Host: localhost:" + port}, 403},
      {"the window's own", {"-H", own}, 200},
      {"among other cookies", {"-H", "Cookie: a=1; zefra_session=" + secret + "; b=2"}, 200},
  };
  for (const auto& c : cases) {
    for (const char* path : {"/", "/api/status"}) {
      const Reply reply = curl(backend.port(), path, c.args);
      EXPECT_EQ(reply.status, c.status) << c.name << " " << path;
      if (c.status == 403) {
        EXPECT_NE(reply.body.find("answers only its own window"), std::string::npos) << reply.body;
      }
    }
  }
  // The programs the studio starts never get the secret.
  const Reply status = curl(backend.port(), "/api/status", {"-H", own});
  ASSERT_EQ(status.status, 200);
  EXPECT_EQ(nlohmann::json::parse(status.body)["ffmpeg"]["version"], "secret-none");
  // A POST without the cookie does nothing: the backend keeps running.
  EXPECT_EQ(curl(backend.port(), "/api/restart", kJsonPost).status, 403);
  EXPECT_FALSE(backend.exit_code(500ms).has_value());
}

TEST(StudioDemo, ServesItsPageAndStatus) {
  testing::TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const fs::path ffmpeg_dir = tmp.path() / "ffmpeg";
  testing::put_file(ffmpeg_dir / "ffmpeg",
                    "#!/bin/sh\necho 'ffmpeg version 9.9-test Copyright (c) the testers'\n");
  fs::permissions(ffmpeg_dir / "ffmpeg", fs::perms::owner_all);
  DemoBackend backend(data, {{"ZEFRA_FFMPEG_DIR", ffmpeg_dir.string()}});
  ASSERT_TRUE(backend.ready());

  const Reply page = curl(backend.port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, testing::get_file(kDemo / "frontend" / "index.html"));

  const Reply reply = curl(backend.port(), "/api/status");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto status = nlohmann::json::parse(reply.body);
  EXPECT_EQ(status["studio_version"], version_text(read_studio_version(kDemo)));
  EXPECT_EQ(status["shell_version"], "2.0.0");
  EXPECT_EQ(status["data_dir"], data.string());
  EXPECT_EQ(status["ffmpeg"]["source"], "ZEFRA_FFMPEG_DIR");
  EXPECT_EQ(status["ffmpeg"]["path"], (ffmpeg_dir / "ffmpeg").string());
  EXPECT_EQ(status["ffmpeg"]["version"], "9.9-test");
  const auto& torch = status["torch"];
  ASSERT_TRUE(torch["available"].is_boolean()) << torch;
  if (torch["available"]) {
    EXPECT_TRUE(torch["device"] == "mps" || torch["device"] == "cuda" || torch["device"] == "cpu")
        << torch;
  } else {
    EXPECT_TRUE(torch["device"].is_null()) << torch;
    EXPECT_FALSE(torch["error"].get<std::string>().empty());
  }

  EXPECT_EQ(curl(backend.port(), "/nothing-here").status, 404);
  EXPECT_EQ(curl(backend.port(), "/api/restart").status, 405);  // GET of a POST route
  EXPECT_TRUE(backend.running());
}

TEST(StudioDemo, RestartAnswersThenExitsWith42) {
  testing::TempDir tmp;
  fs::create_directories(tmp.path() / "empty-path");
  // No ffmpeg anywhere: the status must still answer.
  DemoBackend backend(tmp.path() / "data", {{"PATH", (tmp.path() / "empty-path").string()}});
  ASSERT_TRUE(backend.ready());

  const Reply status = curl(backend.port(), "/api/status");
  ASSERT_EQ(status.status, 200);
  const auto ffmpeg = nlohmann::json::parse(status.body)["ffmpeg"];
  EXPECT_EQ(ffmpeg["source"], "PATH");
  EXPECT_TRUE(ffmpeg["path"].is_null()) << ffmpeg;
  EXPECT_EQ(ffmpeg["error"], "ffmpeg not found");

  // A form post, as another site could send it, is refused and changes nothing.
  EXPECT_EQ(curl(backend.port(), "/api/restart", {"--data", "x=1"}).status, 415);
  EXPECT_FALSE(backend.exit_code(300ms).has_value());

  const Reply reply = curl(backend.port(), "/api/restart", kJsonPost);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(nlohmann::json::parse(reply.body)["ok"], true);
  EXPECT_EQ(backend.exit_code(10s), 42);
}

TEST(StudioDemo, StageUpdateLeavesANewerPendingBuild) {
  testing::TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const fs::path pending = data / "studio_override_pending";
  testing::put_file(pending / "stale.txt", "from an older attempt");
  DemoBackend backend(data);
  ASSERT_TRUE(backend.ready());

  const Reply reply = curl(backend.port(), "/api/stage-update", kJsonPost);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(backend.exit_code(10s), 42);

  const StudioVersion staged = read_studio_version(pending);
  EXPECT_EQ(nlohmann::json::parse(reply.body)["version"], version_text(staged));
  EXPECT_GT(staged, read_studio_version(kDemo));
  EXPECT_TRUE(is_valid_studio_dir(pending));
  EXPECT_EQ(testing::get_file(pending / "backend" / "server.py"),
            testing::get_file(kDemo / "backend" / "server.py"));
  EXPECT_TRUE(fs::is_regular_file(pending / "requirements.txt"));
  EXPECT_FALSE(fs::exists(pending / "stale.txt"));  // replaced, not merged
  // Nothing but the waiting build is left in the data folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"studio_override_pending"});
}

}  // namespace
}  // namespace zefra
