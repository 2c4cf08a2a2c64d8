// The proxy password between network.json and the keyring, against a keyring that records
// what it keeps and answers as it is told (available, absent, locked, refusing); and the
// Keychain's dictionaries as the macOS keyring builds them.

#include <gtest/gtest.h>

#include <map>

#include "common/fs_util.h"
#include "network/effective_network.h"
#include "network/keychain_query.h"
#include "network/network_settings.h"
#include "network/proxy_password.h"
#include "support/scratch.h"

namespace zefra::network {
namespace {

namespace fs = std::filesystem;
using Kind = KeyringError::Kind;

// A keyring in memory; `failure` makes every call fail with that kind.
struct FakeKeyring {
  std::map<std::string, std::string> kept;  // "app proxy" -> password
  std::optional<Kind> failure;
  int calls = 0;

  static std::string name(const KeyringKey& k) { return k.app + " " + k.proxy; }

  Keyring table() {
    return Keyring{
        [this](const KeyringKey& k) -> std::expected<std::optional<std::string>, KeyringError> {
          ++calls;
          if (failure) return std::unexpected(KeyringError{*failure, "told to fail"});
          auto it = kept.find(name(k));
          if (it == kept.end()) return std::optional<std::string>();
          return std::optional<std::string>(it->second);
        },
        [this](const KeyringKey& k, const std::string& pw) -> std::expected<void, KeyringError> {
          ++calls;
          if (failure) return std::unexpected(KeyringError{*failure, "told to fail"});
          kept[name(k)] = pw;
          return {};
        },
        [this](const KeyringKey& k) -> std::expected<void, KeyringError> {
          ++calls;
          if (failure) return std::unexpected(KeyringError{*failure, "told to fail"});
          kept.erase(name(k));
          return {};
        }};
  }
};

network::NetworkSettings manual(const std::string& address, const std::string& password) {
  network::NetworkSettings s;
  s.proxy_mode = network::ProxyMode::Manual;
  s.proxy_address = address;
  s.proxy_user = "bob";
  s.proxy_password = password;
  return s;
}

std::string file_text(const fs::path& dir) {
  return read_file(dir / "network.json").value_or("(no file)");
}

const std::string kApp = "studio.vantle.desktop ";

// A password from an earlier version moves into the keyring at the first launch and leaves
// the file; where no keyring answers, or it refuses, the file keeps it and the run still has it.
TEST(ProxyPassword, AtLaunchAPasswordInTheFileMovesIntoTheKeyring) {
  struct Case {
    const char* name;
    std::optional<Kind> failure;
    bool moved;
    bool noted;
  };
  const Case cases[] = {
      {"keyring answers", std::nullopt, true, false},
      {"no keyring", Kind::Unavailable, false, false},
      {"locked", Kind::Locked, false, true},
      {"refuses", Kind::Refused, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ASSERT_TRUE(network::save_network_settings(dir.path(), manual("http://proxy.lan:3128", "pa ss")));
    FakeKeyring keyring;
    keyring.failure = c.failure;
    const auto loaded = load_settings_with_password(dir.path(), keyring.table());
    EXPECT_EQ(loaded.settings.proxy_password, "pa ss");  // this run has it either way
    EXPECT_EQ(loaded.password_note.has_value(), c.noted);
    EXPECT_EQ(file_text(dir.path()).find("pa ss") == std::string::npos, c.moved)
        << file_text(dir.path());
    std::string described;
    for (const auto& line : describe_network(resolve_network(loaded.settings, {}, {}))) {
      described += line + "\n";
    }
    EXPECT_NE(described.find(c.moved ? "Proxy password: kept in the keyring"
                                     : "Proxy password: kept in network.json"),
              std::string::npos)
        << described;
    if (c.moved) {
      EXPECT_EQ(keyring.kept.at(kApp + "http://proxy.lan:3128"), "pa ss");
      EXPECT_TRUE(network::load_network_settings(dir.path()).settings.password_in_keyring);
      // The next launch reads it back from the keyring.
      EXPECT_EQ(load_settings_with_password(dir.path(), keyring.table()).settings.proxy_password,
                "pa ss");
    } else {
      EXPECT_EQ(network::password_place_note(loaded.settings).has_value(), true);
    }
  }
}

TEST(ProxyPassword, AKeyringThatKeepsItBackIsNotedAndNeverLosesTheReference) {
  testing::TempDir dir;
  network::NetworkSettings s = manual("http://proxy.lan:3128", "");
  s.password_in_keyring = true;
  ASSERT_TRUE(network::save_network_settings(dir.path(), s));
  const std::string before = file_text(dir.path());
  for (const Kind kind : {Kind::Unavailable, Kind::Locked, Kind::Refused}) {
    FakeKeyring keyring;
    keyring.failure = kind;
    const auto loaded = load_settings_with_password(dir.path(), keyring.table());
    ASSERT_TRUE(loaded.password_note);
    EXPECT_NE(loaded.password_note->find("could not be read"), std::string::npos);
    EXPECT_EQ(file_text(dir.path()), before);
  }
  FakeKeyring empty;
  EXPECT_NE(load_settings_with_password(dir.path(), empty.table())
                .password_note.value_or("")
                .find("enter it again"),
            std::string::npos);
}

// Saving from the panel: into the keyring with only the reference in the file; into the file
// where no keyring answers (the panel's sentence says so); nothing at all when the keyring is
// locked or refuses.
TEST(ProxyPassword, SavingPutsThePasswordWhereItCanBeKept) {
  struct Case {
    const char* name;
    std::optional<Kind> failure;
    bool saved;
    const char* store;
  };
  const Case cases[] = {
      {"keyring answers", std::nullopt, true, "keyring"},
      {"no keyring", Kind::Unavailable, true, "file"},
      {"locked", Kind::Locked, false, ""},
      {"refuses", Kind::Refused, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ASSERT_TRUE(network::save_network_settings(dir.path(), network::NetworkSettings{}));
    const std::string before = file_text(dir.path());
    FakeKeyring keyring;
    keyring.failure = c.failure;
    auto done = save_settings_with_password(dir.path(), manual("proxy.lan:3128", "s3cret"), {},
                                            keyring.table());
    ASSERT_EQ(done.has_value(), c.saved) << (done ? "" : done.error());
    if (!c.saved) {
      EXPECT_NE(done.error().find("nothing was changed"), std::string::npos) << done.error();
      EXPECT_EQ(file_text(dir.path()), before);
      continue;
    }
    const auto page = network::settings_for_page(*done);
    EXPECT_EQ(page["password_store"], c.store);
    EXPECT_EQ(page["password_saved"], true);
    EXPECT_EQ(page["password_note"].is_string(), std::string(c.store) == "file");
    const bool in_file = file_text(dir.path()).find("s3cret") != std::string::npos;
    EXPECT_EQ(in_file, std::string(c.store) == "file") << file_text(dir.path());
    if (!c.failure) {
      EXPECT_EQ(keyring.kept.at(kApp + "http://proxy.lan:3128"), "s3cret");
    }
  }
}

TEST(ProxyPassword, AKeptPasswordFollowsTheAddressAndAClearedOneLeavesTheKeyring) {
  testing::TempDir dir;
  FakeKeyring keyring;
  auto first = save_settings_with_password(dir.path(), manual("http://old.lan:1", "pw"), {},
                                           keyring.table());
  ASSERT_TRUE(first) << first.error();
  // The panel sends the new address with the password left empty: kept.
  nlohmann::json form = {{"proxy_mode", "manual"}, {"proxy_address", "http://new.lan:2"},
                         {"proxy_user", "bob"},    {"proxy_password", ""},
                         {"keep_password", true}};
  const network::NetworkSettings saved = network::load_network_settings(dir.path()).settings;
  auto kept = network::settings_from_page(form, saved);
  ASSERT_TRUE(kept) << kept.error();
  auto moved = save_settings_with_password(dir.path(), *kept, saved, keyring.table());
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(keyring.kept, (std::map<std::string, std::string>{{kApp + "http://new.lan:2", "pw"}}));
  EXPECT_EQ(load_settings_with_password(dir.path(), keyring.table()).settings.proxy_password, "pw");
  // No proxy any more: nothing left in the keyring.
  auto cleared = save_settings_with_password(dir.path(), network::NetworkSettings{},
                                             network::load_network_settings(dir.path()).settings,
                                             keyring.table());
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(keyring.kept.empty());
  EXPECT_FALSE(network::load_network_settings(dir.path()).settings.password_in_keyring);
}

TEST(KeychainQuery, TheDictionariesNameTheAppAndTheProxy) {
  using T = KeychainEntry::Type;
  const KeyringKey key{"studio.vantle.desktop", "http://proxy.lan:3128"};
  const KeychainDictionary item{{"kSecClass", T::Constant, "kSecClassGenericPassword"},
                                {"kSecAttrService", T::Text, "studio.vantle.desktop"},
                                {"kSecAttrAccount", T::Text, "http://proxy.lan:3128"}};
  EXPECT_EQ(keychain_item(key), item);
  KeychainDictionary lookup = item;
  lookup.push_back({"kSecReturnData", T::True, ""});
  lookup.push_back({"kSecMatchLimit", T::Constant, "kSecMatchLimitOne"});
  EXPECT_EQ(keychain_lookup_query(key), lookup);
  KeychainDictionary add = item;
  add.push_back({"kSecAttrLabel", T::Text,
                 "studio.vantle.desktop proxy password for http://proxy.lan:3128"});
  add.push_back({"kSecValueData", T::Data, std::string("p\0w", 3)});
  add.push_back({"kSecAttrAccessible", T::Constant, "kSecAttrAccessibleWhenUnlockedThisDeviceOnly"});
  EXPECT_EQ(keychain_add_attributes(key, std::string("p\0w", 3)), add);
  EXPECT_EQ(keychain_update_attributes("pw"),
            (KeychainDictionary{{"kSecValueData", T::Data, "pw"}}));

  const std::pair<int, Kind> statuses[] = {
      {-25291, Kind::Unavailable}, {-25307, Kind::Unavailable}, {-34018, Kind::Unavailable},
      {-25308, Kind::Locked},      {-128, Kind::Refused},       {-25293, Kind::Refused}};
  for (const auto& [status, kind] : statuses) {
    EXPECT_EQ(keychain_error(status, "").kind, kind) << status;
  }
  EXPECT_EQ(keychain_error(-128, "").text, "Keychain status -128");
  EXPECT_EQ(keychain_error(-128, "User canceled").text, "User canceled");
}

}  // namespace
}  // namespace zefra::network
