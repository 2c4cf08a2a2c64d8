// The Network settings panel's commands: a form with a problem is refused at once, a good one
// is saved on a thread of its own while the page asks for the result, and the page never sees
// the password.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "common/fs_util.h"
#include "network/network_settings.h"
#include "shell/network_commands.h"
#include "support/scratch.h"

namespace zefra {
namespace {

using network::Keyring;
using network::KeyringError;
using network::KeyringKey;

// A keyring whose store waits until the test lets it go, as a keyring asking to be unlocked.
struct HeldKeyring {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::string kept;

  Keyring table() {
    return Keyring{
        [this](const KeyringKey&) -> std::expected<std::optional<std::string>, KeyringError> {
          std::lock_guard lock(mutex);
          return kept.empty() ? std::optional<std::string>() : std::optional(kept);
        },
        [this](const KeyringKey&, const std::string& pw) -> std::expected<void, KeyringError> {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return released; });
          kept = pw;
          return {};
        },
        [](const KeyringKey&) -> std::expected<void, KeyringError> { return {}; }};
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

nlohmann::json form(const std::string& address) {
  return {{"settings",
           {{"proxy_mode", "manual"}, {"proxy_address", address}, {"proxy_user", "bob"},
            {"proxy_password", "kr-secret"}}}};
}

TEST(NetworkCommands, SavingWaitsForTheKeyringOffTheUiThread) {
  testing::TempDir dir;
  HeldKeyring keyring;
  NetworkCommands commands(dir.path(), keyring.table());

  auto refused = commands.answer("save_network_settings", form("http://proxy example"));
  ASSERT_TRUE(refused);
  EXPECT_TRUE((*refused)["error"].is_string()) << refused->dump();

  // The keyring holds the save: every answer still comes at once.
  EXPECT_EQ(*commands.answer("save_network_settings", form("http://proxy.lan:3128")),
            nlohmann::json({{"pending", true}}));
  EXPECT_EQ(*commands.answer("network_save_result", {}), nlohmann::json({{"pending", true}}));
  EXPECT_TRUE((*commands.answer("save_network_settings", form("http://proxy.lan:3128")))["error"]
                  .is_string());
  EXPECT_TRUE(commands.answer("network_settings", {}).has_value());
  keyring.release();

  nlohmann::json result;
  for (int i = 0; i < 2000; ++i) {
    result = *commands.answer("network_save_result", {});
    if (!result.contains("pending")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(result.contains("settings")) << result.dump();
  EXPECT_EQ(result["settings"]["password_store"], "keyring");
  EXPECT_EQ(result.dump().find("kr-secret"), std::string::npos);
  EXPECT_EQ(keyring.kept, "kr-secret");
  const std::string file = read_file(dir.path() / "network.json").value_or("");
  EXPECT_EQ(file.find("kr-secret"), std::string::npos) << file;
  // Answered once.
  EXPECT_TRUE((*commands.answer("network_save_result", {}))["error"].is_string());
  const auto shown = *commands.answer("network_settings", {});
  EXPECT_EQ(shown["settings"]["password_saved"], true);
  EXPECT_FALSE(commands.answer("retry_boot", {}));
}

}  // namespace
}  // namespace zefra
