#pragma once
// The dictionaries the Keychain's calls take (SecItemCopyMatching, SecItemAdd, SecItemUpdate,
// SecItemDelete) for the proxy password, and what their status codes mean, as plain data:
// portable, so that what the macOS keyring asks for is tested on every system.
// proxy_keyring_macos.cpp turns each entry into the Security constant it names. Pure; any
// thread.

#include <string>
#include <string_view>
#include <vector>

#include "network/proxy_keyring.h"

namespace zefra::network {

/// One entry of a dictionary: the Security constant naming its key ("kSecClass"), and its
/// value: another constant ("kSecClassGenericPassword"), text, the password's bytes, or true.
struct KeychainEntry {
  enum class Type { Constant, Text, Data, True };
  std::string_view key;
  Type type = Type::Text;
  std::string value;  // a constant's name, the text or the bytes; empty for True

  bool operator==(const KeychainEntry&) const = default;
};
using KeychainDictionary = std::vector<KeychainEntry>;

/// The generic password of `key`: class, service (the app's identifier) and account (the
/// proxy's address). The query of every call.
KeychainDictionary keychain_item(const KeyringKey& key);
/// SecItemCopyMatching's query: the item, its data returned, one match.
KeychainDictionary keychain_lookup_query(const KeyringKey& key);
/// SecItemAdd's attributes: the item, a label naming the app and the proxy, the password, and
/// access only while the Mac is unlocked, on this Mac.
KeychainDictionary keychain_add_attributes(const KeyringKey& key, const std::string& password);
/// SecItemUpdate's attributes to change: the password alone.
KeychainDictionary keychain_update_attributes(const std::string& password);

/// The Keychain's status codes that are no success: which kind of failure each is.
KeyringError keychain_error(int status, std::string text);

/// Status codes the calls answer with besides a failure.
inline constexpr int kKeychainSuccess = 0;          // errSecSuccess
inline constexpr int kKeychainItemNotFound = -25300;  // errSecItemNotFound
inline constexpr int kKeychainDuplicateItem = -25299;  // errSecDuplicateItem

}  // namespace zefra::network
