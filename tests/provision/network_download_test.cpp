// The shell's own downloads on the networks users have, with real curl against loopback
// servers: through a recording proxy (one that asks for credentials, one that inspects TLS
// with its own authority), never through it for loopback, and continued after a cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/fs_util.h"
#include "network/trusted_certificates.h"
#include "provision/curl_download.h"
#include "provision/ensure_uv.h"
#include "provision/verified_download.h"
#include "provision_env.h"
#include "report/failure_hint.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using report::FailureKind;

constexpr const char* kHost = "downloads.test";

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool any_loopback(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& l) { return l.starts_with("LOOPBACK"); });
}

std::string hint_of(const report::Failure& failure) {
  return report::failure_hint_text(failure, std::nullopt).value_or("(none)");
}

class NetworkDownload : public testing::ProvisionTest {
 protected:
  std::unique_ptr<testing::ProxyServer> proxy;

  void start_proxy(testing::ProxyServer::Options options) {
    options.routes.emplace_back(kHost, server->port());
    proxy = std::make_unique<testing::ProxyServer>(tmp / "proxy.log", std::move(options));
  }

  /// The settings of a user who typed the proxy into the panel.
  network::NetworkAccess through_proxy(const std::string& user = "", const std::string& password = "") {
    network::NetworkSettings s;
    s.proxy_mode = network::ProxyMode::Manual;
    s.proxy_address = proxy->url();
    s.proxy_user = user;
    s.proxy_password = password;
    return network::NetworkAccess(limits, network::resolve_network(s, {}, {}));
  }

  std::string url(const std::string& path) const { return std::string("http://") + kHost + path; }
};

TEST_F(NetworkDownload, GoesThroughTheProxyWithItsCredentials) {
  testing::publish_uv(*server, "/uv.tar.gz");
  struct Case {
    const char* name;
    std::string needs, user, password;
    bool ok;
  };
  const Case cases[] = {
      {"open proxy", "", "", "", true},
      {"credentials given", "bob:p@ss word", "bob", "p@ss word", true},
      {"credentials missing", "bob:p@ss word", "", "", false},
      {"wrong password", "bob:p@ss word", "bob", "guess", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(runtime);
    start_proxy({.routes = {}, .auth = c.needs, .inspect = std::nullopt});
    app = testing::make_fake_app();
    auto uv = ensure_uv(*app->reporter(), runtime, url("/uv.tar.gz"),
                        through_proxy(c.user, c.password));
    const auto asked = proxy->requests();
    if (c.ok) {
      ASSERT_TRUE(uv) << uv.error();
      EXPECT_TRUE(has(asked, "GET " + url("/uv.tar.gz"))) << ::testing::PrintToString(asked);
      EXPECT_TRUE(has(asked, "GET " + url("/uv.tar.gz.sha256")));
    } else {
      ASSERT_FALSE(uv);
      EXPECT_EQ(uv.error().kind, FailureKind::Proxy) << uv.error();
      EXPECT_NE(hint_of(uv.error()).find("Network settings"), std::string::npos);
      EXPECT_TRUE(has(asked, "DENIED GET " + url("/uv.tar.gz")));
    }
    // The password is never on a command line (the wrappers logged every curl call).
    for (const auto& line : commands()) EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;
  }
}

// Loopback by what the address means: every spelling of the server's own address reaches it
// directly, never the proxy.
TEST_F(NetworkDownload, LoopbackNeverGoesThroughTheProxy) {
  start_proxy({});
  const std::string loopback = testing::publish_uv(*server, "/uv.tar.gz");
  const std::string port = std::to_string(server->port());
  for (const std::string host : {"127.0.0.1", "127.1", "0x7f.0.0.1", "2130706433", "localhost",
                                 "[::ffff:127.0.0.1]"}) {
    SCOPED_TRACE(host);
    fs::remove_all(runtime);
    app = testing::make_fake_app();
    auto uv = ensure_uv(*app->reporter(), runtime, "http://" + host + ":" + port + "/uv.tar.gz",
                        through_proxy());
    ASSERT_TRUE(uv) << uv.error();
    EXPECT_TRUE(proxy->requests().empty()) << ::testing::PrintToString(proxy->requests());
  }
  EXPECT_EQ(loopback, "http://127.0.0.1:" + port + "/uv.tar.gz");
}

TEST_F(NetworkDownload, AnInspectingProxyNeedsItsCertificate) {
  const auto certs = testing::make_test_certificates(tmp / "certs", kHost);
  start_proxy({.routes = {}, .auth = {}, .inspect = std::pair{certs.cert, certs.key}});
  ASSERT_TRUE(write_file(www / "tool.bin", std::string(200 * 1024, 'x')));
  testing::write_sidecar(www / "tool.bin");
  // The real curl, https only as shipped: the proxy answers the TLS handshake itself.
  testing::ScopedEnv real_curl("PATH", "/usr/bin:/bin");
  const std::string address = std::string("https://") + kHost + "/tool.bin";
  const fs::path archive = runtime / "downloads/tool.bin";
  fs::create_directories(archive.parent_path());
  const auto checksum = [&]() -> std::expected<std::string, report::Failure> {
    return sidecar_url(address);
  };

  network::NetworkAccess net = through_proxy();
  auto refused = download_verified(*app->reporter(), net, address, archive, {0, 100}, checksum);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Certificate) << refused.error();
  const std::string hint = hint_of(refused.error());
  EXPECT_NE(hint.find("Network settings"), std::string::npos) << hint;
  EXPECT_NE(hint.find("extra certificate file"), std::string::npos) << hint;
  EXPECT_FALSE(exists_follow(archive));

  auto bundle = network::prepare_certificate_bundle(certs.ca, runtime / "trusted-certificates.pem");
  ASSERT_TRUE(bundle) << bundle.error();
  net.network.ca_bundle = bundle->string();
  auto fetched = download_verified(*app->reporter(), net, address, archive, {0, 100}, checksum);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fs::file_size(archive), 200u * 1024);
  EXPECT_TRUE(has(proxy->requests(), "INSPECTED GET https://downloads.test/tool.bin"));
  EXPECT_FALSE(any_loopback(proxy->requests()));
}

// ---- continuing a download --------------------------------------------------------------

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

TEST_F(NetworkDownload, ACutDownloadContinuesWhereItStopped) {
  constexpr std::size_t kSize = 1 << 20;
  constexpr std::size_t kCut = kSize * 6 / 10;
  enum class Then { Serve, IgnoreRanges, ChangeFile, WrongChecksum };
  struct Case {
    const char* name;
    Then then;
    bool ok;
    std::size_t asked_again;  // bytes the second attempt's first request asked for
  };
  const Case cases[] = {
      {"continues with a range", Then::Serve, true, kSize - kCut},
      {"server ignores the range", Then::IgnoreRanges, true, kSize},
      {"file changed meanwhile", Then::ChangeFile, true, kSize - kCut},
      {"never matches", Then::WrongChecksum, false, kSize - kCut},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/file" + std::to_string(++round) + ".bin";
    const fs::path served = www / fs::path(path).relative_path();
    ASSERT_TRUE(write_file(served, random_bytes(kSize, round)));
    testing::write_sidecar(served);
    server->cut_next_download(path, kCut);
    const fs::path archive = runtime / "downloads" / ("file" + std::to_string(round) + ".bin");
    fs::create_directories(archive.parent_path());
    const std::string address = server->url(path);
    const auto checksum = [&]() -> std::expected<std::string, report::Failure> {
      return sidecar_url(address);
    };

    auto first = download_verified(*app->reporter(), limits, address, archive, {0, 100}, checksum);
    ASSERT_FALSE(first);
    ASSERT_EQ(fs::file_size(partial_path(archive)), kCut);  // kept beside the archive

    switch (c.then) {
      case Then::Serve: break;
      case Then::IgnoreRanges: server->ignore_ranges(path); break;
      case Then::ChangeFile:
        ASSERT_TRUE(write_file(served, random_bytes(kSize, round + 100)));
        testing::write_sidecar(served);
        break;
      case Then::WrongChecksum: testing::write_sidecar(served, std::string(64, 'a')); break;
    }
    const std::size_t before = server->requests().size();
    auto second = download_verified(*app->reporter(), limits, address, archive, {0, 100}, checksum);
    const auto requests = server->requests();
    std::vector<std::string> gets;
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (requests[i].starts_with("GET " + path + " ")) gets.push_back(requests[i]);
    }
    ASSERT_FALSE(gets.empty());
    // The first request of the retry always asks for the rest only.
    EXPECT_TRUE(gets[0].starts_with("GET " + path + " bytes=" + std::to_string(kCut) + "- "))
        << gets[0];
    EXPECT_EQ(second.has_value(), c.ok) << (second ? "" : second.error().text);
    if (c.ok) {
      EXPECT_EQ(read_file(archive).value_or(""), read_file(served).value_or("-"));
    } else {
      EXPECT_EQ(second.error().kind, FailureKind::Checksum);
      EXPECT_FALSE(exists_follow(archive));
    }
    EXPECT_FALSE(exists_follow(partial_path(archive)));
    if (c.then == Then::IgnoreRanges || c.then == Then::ChangeFile) {
      // Started over: a second, whole request.
      ASSERT_EQ(gets.size(), 2u) << ::testing::PrintToString(gets);
      EXPECT_EQ(gets[1], "GET " + path + " - 200");
    }
  }
}

TEST_F(NetworkDownload, TheBarCountsWhatTheEarlierAttemptBrought) {
  constexpr std::size_t kSize = 512 * 1024;
  ASSERT_TRUE(write_file(www / "bar.bin", random_bytes(kSize, 7)));
  testing::write_sidecar(www / "bar.bin");
  server->cut_next_download("/bar.bin", kSize / 2);
  const fs::path archive = runtime / "downloads/bar.bin";
  fs::create_directories(archive.parent_path());
  ASSERT_FALSE(curl_download(*app->reporter(), limits, server->url("/bar.bin"), archive, {0, 100}));
  app = testing::make_fake_app();
  auto done = curl_download(*app->reporter(), limits, server->url("/bar.bin"), archive, {0, 100});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->resumed_from, kSize / 2);
  std::vector<std::uint64_t> received;
  for (const auto& e : app->events()) {
    if (e.contains("download") && !e["download"].is_null()) {
      received.push_back(e["download"]["received"].get<std::uint64_t>());
      // The whole file, once curl knows the size of the rest.
      if (!e["download"]["total"].is_null()) {
        EXPECT_EQ(e["download"]["total"], kSize);
      }
    }
  }
  ASSERT_FALSE(received.empty());
  EXPECT_GE(received.front(), kSize / 2);
  EXPECT_EQ(received.back(), kSize);
}

}  // namespace
}  // namespace zefra
