#include "network/keychain_query.h"

namespace zefra::network {
namespace {

using Type = KeychainEntry::Type;

KeychainEntry constant(std::string_view key, std::string value) {
  return {key, Type::Constant, std::move(value)};
}

}  // namespace

KeychainDictionary keychain_item(const KeyringKey& key) {
  return {constant("kSecClass", "kSecClassGenericPassword"),
          {"kSecAttrService", Type::Text, key.app},
          {"kSecAttrAccount", Type::Text, key.proxy}};
}

KeychainDictionary keychain_lookup_query(const KeyringKey& key) {
  KeychainDictionary d = keychain_item(key);
  d.push_back({"kSecReturnData", Type::True, {}});
  d.push_back(constant("kSecMatchLimit", "kSecMatchLimitOne"));
  return d;
}

KeychainDictionary keychain_add_attributes(const KeyringKey& key, const std::string& password) {
  KeychainDictionary d = keychain_item(key);
  d.push_back({"kSecAttrLabel", Type::Text, key.app + " proxy password for " + key.proxy});
  d.push_back({"kSecValueData", Type::Data, password});
  // Readable only while the Mac is unlocked, and never carried to another Mac by a backup.
  d.push_back(constant("kSecAttrAccessible", "kSecAttrAccessibleWhenUnlockedThisDeviceOnly"));
  return d;
}

KeychainDictionary keychain_update_attributes(const std::string& password) {
  return {{"kSecValueData", Type::Data, password}};
}

KeyringError keychain_error(int status, std::string text) {
  using Kind = KeyringError::Kind;
  if (text.empty()) text = "Keychain status " + std::to_string(status);
  switch (status) {
    case -25291:  // errSecNotAvailable: no keychain to use
    case -25294:  // errSecNoSuchKeychain
    case -25307:  // errSecNoDefaultKeychain
    case -34018:  // errSecMissingEntitlement: the process may not use the keychain
      return {Kind::Unavailable, std::move(text)};
    case -25308:  // errSecInteractionNotAllowed: locked, and no one may be asked to unlock it
      return {Kind::Locked, std::move(text)};
    default:  // errSecUserCanceled (-128), errSecAuthFailed (-25293), and the rest
      return {Kind::Refused, std::move(text)};
  }
}

}  // namespace zefra::network
