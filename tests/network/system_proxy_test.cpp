// The desktop's proxy through GIO's resolver, with GNOME's settings in a keyfile of the test's
// own (a manual proxy and an exception list that, as users leave it, does not name loopback):
// resolved per address, and never used for loopback. Its own program, since GIO keeps the
// resolver it made first for the whole process.

#include <gtest/gtest.h>

#include "common/fs_util.h"
#include "network/effective_network.h"
#include "network/system_proxy.h"
#include "support/scratch.h"

namespace zefra {
namespace {

class SystemProxy : public ::testing::Test {
 protected:
  static inline testing::TempDir* config = nullptr;
  static inline std::vector<std::unique_ptr<testing::ScopedEnv>> env;

  static void SetUpTestSuite() {
    config = new testing::TempDir();
    std::filesystem::create_directories(*config / "glib-2.0/settings");
    ASSERT_TRUE(write_file(*config / "glib-2.0/settings/keyfile",
                           "[system/proxy]\n"
                           "mode='manual'\n"
                           "ignore-hosts=['*.internal.example', '10.0.0.0/8']\n"
                           "[system/proxy/http]\n"
                           "host='proxy.test'\n"
                           "port=3128\n"
                           "[system/proxy/https]\n"
                           "host='secure-proxy.test'\n"
                           "port=3129\n"));
    for (auto [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
             {"GSETTINGS_BACKEND", "keyfile"},
             {"XDG_CONFIG_HOME", config->path().string()},
             {"XDG_CURRENT_DESKTOP", "GNOME"},
             {"GIO_USE_PROXY_RESOLVER", "gnome"},
             {"http_proxy", ""}, {"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"all_proxy", ""},
             {"ALL_PROXY", ""}, {"no_proxy", ""}, {"NO_PROXY", ""}}) {
      env.push_back(std::make_unique<testing::ScopedEnv>(name, value));
    }
  }
  static void TearDownTestSuite() {
    env.clear();
    delete config;
  }
};

TEST_F(SystemProxy, FollowsTheDesktopPerAddress) {
  struct Case {
    std::string url;
    std::string first;
  };
  const Case cases[] = {
      {"https://pypi.org/simple/", "http://secure-proxy.test:3129"},
      {"http://pypi.org/simple/", "http://proxy.test:3128"},
      {"https://pkgs.internal.example/simple/", "direct://"},
      {"https://10.1.2.3/", "direct://"},
  };
  for (const auto& c : cases) {
    const auto proxies = network::system_proxies_for(c.url);
    ASSERT_FALSE(proxies.empty()) << c.url;
    EXPECT_EQ(proxies.front(), c.first) << c.url;
  }
}

TEST_F(SystemProxy, LoopbackStaysDirectThoughTheDesktopWouldProxyIt) {
  // The desktop's list does not name loopback: GIO would send the studio through the proxy.
  const auto desktop = network::system_proxies_for("http://127.0.0.1:8123/api/status");
  ASSERT_FALSE(desktop.empty());
  EXPECT_EQ(desktop.front(), "http://proxy.test:3128");
  const network::EffectiveNetwork net = network::resolve_network(
      {}, network::current_net_environment(), [](std::string_view url) {
        return network::system_proxies_for(url);
      });
  for (const char* url : {"http://127.0.0.1:8123/api/status", "http://localhost:8123/",
                          "http://[::1]:8123/"}) {
    EXPECT_EQ(net.proxy_for(url).proxy, "") << url;
  }
  const network::ProxyRoute route = net.proxy_for("https://pypi.org/simple/");
  EXPECT_EQ(route.proxy, "http://secure-proxy.test:3129");
  EXPECT_EQ(route.source, network::NetSource::System);
}

}  // namespace
}  // namespace zefra
