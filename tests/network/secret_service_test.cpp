// The proxy password in a real Secret Service: GNOME Keyring in a D-Bus session of the test's
// own (with_keyring.sh), unlocked with a test password; and, on a session bus where no keyring
// answers, the file kept as before, the panel told so, and the run still given the proxy.

#include <gtest/gtest.h>

#include "common/fs_util.h"
#include "network/proxy_keyring.h"
#include "network/proxy_password.h"
#include "network/run_network.h"
#include "report/reporter.h"
#include "support/scratch.h"

namespace zefra::network {
namespace {

namespace fs = std::filesystem;

// A reporter that keeps the log lines.
class LogLines final : public report::Reporter {
 public:
  void step(report::Step) const override {}
  void log(std::string_view line) const override { lines.emplace_back(line); }
  void log_droppable(std::string_view line) const override { lines.emplace_back(line); }
  void download(std::optional<std::uint8_t>, const report::DownloadProgress&) const override {}
  void error(const report::Failure&) const override {}
  void ready(std::string_view) const override {}
  mutable std::vector<std::string> lines;
};

network::NetworkSettings with_password(const std::string& password) {
  network::NetworkSettings s;
  s.proxy_mode = network::ProxyMode::Manual;
  s.proxy_address = "http://proxy.lan:3128";
  s.proxy_user = "bob";
  s.proxy_password = password;
  return s;
}

TEST(RealKeyring, StoresReturnsAndForgetsTheProxyPassword) {
  const Keyring keyring = system_keyring();
  const KeyringKey key{"studio.vantle.desktop.test", "http://proxy.lan:3128"};
  ASSERT_TRUE(keyring.store(key, "pa ss wörd")) << keyring.store(key, "x").error().text;
  auto found = keyring.lookup(key);
  ASSERT_TRUE(found) << found.error().text;
  EXPECT_EQ(found->value_or("(none)"), "pa ss wörd");
  ASSERT_TRUE(keyring.store(key, "changed"));
  EXPECT_EQ(keyring.lookup(key)->value_or("(none)"), "changed");
  EXPECT_EQ(keyring.lookup({key.app, "http://other.lan:1"})->value_or("(none)"), "(none)");
  ASSERT_TRUE(keyring.remove(key));
  EXPECT_EQ(keyring.lookup(key)->value_or("(none)"), "(none)");
}

// The launch moves a password still in network.json into the keyring; the file holds only the
// reference, and the run's downloads get the proxy with the password from the keyring.
TEST(RealKeyring, ALaunchMovesThePasswordOutOfTheFile) {
  testing::TempDir dir;
  ASSERT_TRUE(network::save_network_settings(dir.path(), with_password("moved-pw")));
  LogLines log;
  const network::NetworkAccess access = network::network_for_run(log, dir.path(), {});
  const std::string text = read_file(dir.path() / "network.json").value_or("");
  EXPECT_EQ(text.find("moved-pw"), std::string::npos) << text;
  EXPECT_NE(text.find("\"password_in\": \"keyring\""), std::string::npos) << text;
  EXPECT_EQ(access.network.proxy_for("https://pypi.org/simple/").proxy,
            "http://bob:moved-pw@proxy.lan:3128");
  // The next launch reads it from the keyring.
  EXPECT_EQ(network::network_for_run(log, dir.path(), {}).network.proxy_for("https://pypi.org/").proxy,
            "http://bob:moved-pw@proxy.lan:3128");
  EXPECT_EQ(network::current_network_with_password(dir.path()).proxy_for("https://pypi.org/").proxy,
            "http://bob:moved-pw@proxy.lan:3128");
  for (const auto& line : log.lines) EXPECT_EQ(line.find("moved-pw"), std::string::npos) << line;
  ASSERT_TRUE(system_keyring().remove(proxy_password_key(with_password(""))));
}

// No Secret Service on the session bus: the file keeps the password, the panel's settings say
// so, and the run still gets the proxy with it.
TEST(NoKeyring, TheFileIsUsedAndThePanelSaysSo) {
  testing::TempDir dir;
  ASSERT_TRUE(network::save_network_settings(dir.path(), with_password("file-pw")));
  LogLines log;
  const network::NetworkAccess access = network::network_for_run(log, dir.path(), {});
  EXPECT_NE(read_file(dir.path() / "network.json").value_or("").find("file-pw"),
            std::string::npos);
  EXPECT_EQ(access.network.proxy_for("https://pypi.org/simple/").proxy,
            "http://bob:file-pw@proxy.lan:3128");
  const auto page = network::settings_for_page(network::load_network_settings(dir.path()).settings);
  EXPECT_EQ(page["password_store"], "file");
  EXPECT_NE(page["password_note"].get<std::string>().find("No keyring answers"),
            std::string::npos);
  // Saving from the panel does the same.
  auto saved = save_settings_with_password(dir.path(), with_password("new-pw"),
                                           network::load_network_settings(dir.path()).settings,
                                           system_keyring());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->proxy_password, "new-pw");
  EXPECT_FALSE(saved->password_in_keyring);
}

}  // namespace
}  // namespace zefra::network
