// The real uv, run with the shell's own command lines (the requirements sync), given the
// network settings: the package index mirror and the proxy must be what uv uses. The mirror is
// a loopback PEP 503 index (the HTTP fixture's folder listings over simple/<name>/), reached
// under a host name only the recording proxy knows, so an install that works went through
// both. Then what an install cut in the middle costs on Retry, measured from the server's log.

#include <gtest/gtest.h>

#include <cstdio>

#include "common/fs_util.h"
#include "network/trusted_certificates.h"
#include "provision/requirements_sync.h"
#include "provision/uv_command.h"
#include "provision/uv_network.h"
#include "provision_env.h"
#include "report/failure_hint.h"
#include "support/real_uv.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIndexHost = "pkgs.test";

class RealUvNetwork : public testing::ProvisionTest {
 protected:
  fs::path uv, studio, venv, interpreter;
  std::unique_ptr<testing::RealUvEnv> uv_env;
  std::vector<std::unique_ptr<testing::ScopedEnv>> online;
  std::unique_ptr<testing::ProxyServer> proxy;

  void SetUp() override {
    ZEFRA_NEED_REAL_UV();
    ProvisionTest::SetUp();
    uv = *testing::real_uv();
    uv_env = std::make_unique<testing::RealUvEnv>(tmp.path());
    // This test's uv reaches the loopback index (RealUvEnv keeps it offline otherwise).
    online.push_back(std::make_unique<testing::ScopedEnv>("UV_OFFLINE", std::nullopt));
    studio = tmp / "studio";
    venv = data / ".venv";
    interpreter = venv / "bin" / "python";
    fs::create_directories(studio);
    fs::create_directories(runtime);
    fs::create_symlink(uv, runtime / "uv");  // where ensure_uv finds a provisioned uv
    proxy = std::make_unique<testing::ProxyServer>(
        tmp / "proxy.log", testing::ProxyServer::Options{.routes = {{kIndexHost, server->port()}}, .auth = {}, .inspect = std::nullopt});
    testing::run_checked(os::make_command(
        uv.string(), {"venv", "--python", ZEFRA_TEST_PYTHON, venv.string()}));
  }

  void TearDown() override {
    proxy.reset();
    online.clear();
    uv_env.reset();
    ProvisionTest::TearDown();
  }

  /// Publishes a generated package in the index; returns its wheel's path on the server.
  std::string publish(const std::string& name, int modules) {
    const fs::path dir = www / "simple" / name;
    testing::run_checked(os::make_command(
        ZEFRA_TEST_PYTHON, {std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/make_wheel.py",
                            dir.string(), name, std::to_string(modules)}));
    return "/simple/" + name + "/" + name + "-1.0-py3-none-any.whl";
  }

  /// The settings a user behind the proxy enters: the proxy and the index mirror.
  network::NetworkAccess settings() const {
    network::NetworkSettings s;
    s.proxy_mode = network::ProxyMode::Manual;
    s.proxy_address = proxy->url();
    s.index_mirror = std::string("http://") + kIndexHost + "/simple/";
    return network::NetworkAccess(limits, network::resolve_network(s, {}, {}));
  }

  void sync(const std::string& requirements) {
    ASSERT_TRUE(write_file(studio / "requirements.txt", requirements));
    fs::remove(data / ".installed_reqs.txt");
    sync_requirements_if_needed(*app->reporter(), runtime, interpreter, studio, data,
                                "https://unused.invalid/uv.tar.gz", settings());
  }

  bool installed() const {
    return exists_follow(data / ".installed_reqs.txt");
  }

  /// GETs the server answered for `path` since request number `from` with the whole file
  /// (200), and with "not modified" (304: uv asked whether its cached copy is current).
  std::pair<int, int> gets(const std::string& path, std::size_t from) const {
    const auto all = server->requests();
    int whole = 0, unchanged = 0;
    for (std::size_t i = from; i < all.size(); ++i) {
      if (!all[i].starts_with("GET " + path + " ")) continue;
      if (all[i].ends_with(" 200")) ++whole;
      if (all[i].ends_with(" 304")) ++unchanged;
    }
    return {whole, unchanged};
  }
};

TEST_F(RealUvNetwork, TheMirrorAndTheProxyReachUv) {
  const std::string wheel = publish("netpkg", 3);
  sync("netpkg\n");
  ASSERT_TRUE(installed()) << ::testing::PrintToString(app->logs());
  const auto asked = proxy->requests();
  auto has = [&](const std::string& line) {
    return std::find(asked.begin(), asked.end(), line) != asked.end();
  };
  EXPECT_TRUE(has(std::string("GET http://") + kIndexHost + "/simple/netpkg/"))
      << ::testing::PrintToString(asked);
  EXPECT_TRUE(has(std::string("GET http://") + kIndexHost + wheel))
      << ::testing::PrintToString(asked);
  for (const auto& line : asked) EXPECT_FALSE(line.starts_with("LOOPBACK")) << line;
  EXPECT_TRUE(exists_follow(venv / "lib"));
}

TEST_F(RealUvNetwork, AnInspectingProxyFailsWithTheCertificateHintUntilItsCertificateIsGiven) {
  publish("tlspkg", 3);
  const auto certs = testing::make_test_certificates(tmp / "certs", kIndexHost);
  testing::ProxyServer inspecting(
      tmp / "inspecting.log",
      {.routes = {{kIndexHost, server->port()}}, .auth = {}, .inspect = std::pair{certs.cert, certs.key}});
  network::NetworkSettings s;
  s.proxy_mode = network::ProxyMode::Manual;
  s.proxy_address = inspecting.url();
  s.index_mirror = std::string("https://") + kIndexHost + "/simple/";
  network::NetworkAccess net(limits, network::resolve_network(s, {}, {}));
  // The shell's own install command line, as the requirements step runs it.
  const auto install = [&] {
    return run_uv(*app->reporter(),
                  uv_install_command(os::kHostOs, uv, interpreter, data, TorchBackendChoice{},
                                     {"tlspkg"}, net));
  };
  auto refused = install();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, report::FailureKind::Certificate)
      << refused.error() << ::testing::PrintToString(app->logs());
  const std::string hint = report::failure_hint_text(refused.error(), std::nullopt).value_or("");
  EXPECT_NE(hint.find("extra certificate file"), std::string::npos) << hint;

  auto bundle = network::prepare_certificate_bundle(certs.ca, runtime / "trusted-certificates.pem");
  ASSERT_TRUE(bundle) << bundle.error();
  net.network.ca_bundle = bundle->string();
  auto installed_now = install();
  ASSERT_TRUE(installed_now) << installed_now.error() << ::testing::PrintToString(app->logs());
  const auto asked = inspecting.requests();
  EXPECT_NE(std::find(asked.begin(), asked.end(),
                      std::string("INSPECTED GET https://") + kIndexHost + "/simple/tlspkg/"),
            asked.end())
      << ::testing::PrintToString(asked);
}

// Not a check of a figure: it prints what is downloaded again after an install was cut half-way
// through its largest wheel (by uv itself, or on Retry when uv gave up), and checks only what
// uv's cache guarantees: a wheel fetched whole is not fetched again.
TEST_F(RealUvNetwork, WhatAnInstallCutHalfWayCostsOnRetry) {
  const std::string small = publish("smallpkg", 5);
  const std::string big = publish("bigpkg", 3000);
  const auto big_size = fs::file_size(www / fs::path(big).relative_path());
  server->cut_next_download(big, big_size / 2);
  sync("smallpkg\nbigpkg\n");
  const bool first_ok = installed();
  if (!first_ok) sync("smallpkg\nbigpkg\n");  // Retry
  ASSERT_TRUE(installed()) << ::testing::PrintToString(app->logs());
  // Every byte of each wheel the server sent after the cut.
  const auto all = server->requests();
  std::uint64_t again = 0;
  int small_whole = 0;
  bool after_cut = false;
  for (const auto& line : all) {
    std::fprintf(stderr, "  %s\n", line.c_str());
    if (line.starts_with("GET " + small + " - 200")) ++small_whole;
    if (!line.starts_with("GET " + big + " ")) continue;
    if (!after_cut) {
      after_cut = line.starts_with("GET " + big + " - 200");  // the cut one
      continue;
    }
    if (line.ends_with(" 200")) again += big_size;
    if (line.ends_with(" 206")) {
      // "bytes=N-M", "bytes=N-" or "bytes=-N"
      const std::string range = line.substr(line.find("bytes=") + 6);
      const std::string bounds = range.substr(0, range.find(' '));
      const auto dash = bounds.find('-');
      const std::string a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
      if (a.empty()) again += std::stoull(b);
      else again += (b.empty() ? big_size - 1 : std::stoull(b)) - std::stoull(a) + 1;
    }
  }
  std::fprintf(stderr,
               "uv after a cut at 50%% of a %llu-byte wheel: %s; %llu bytes of it downloaded "
               "again (%.0f%% of the wheel)\n",
               static_cast<unsigned long long>(big_size),
               first_ok ? "uv fetched it again itself within the same install"
                        : "the install failed and Retry fetched it",
               static_cast<unsigned long long>(again), 100.0 * again / big_size);
  RecordProperty("bytes_downloaded_again", std::to_string(again));
  EXPECT_TRUE(after_cut);
  EXPECT_EQ(small_whole, 1);  // the finished wheel stays in uv's cache
}

}  // namespace
}  // namespace zefra
