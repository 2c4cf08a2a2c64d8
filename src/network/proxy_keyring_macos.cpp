#include <cstdint>
#include <map>
#include <string>

#include "network/keychain_query.h"
#include "network/proxy_keyring.h"

// The Keychain through the Security framework's item calls, with the dictionaries of
// keychain_query.h. Each call waits for the Keychain's answer on the calling thread, and may
// wait for the user to unlock it (proxy_keyring.h says which threads may call).

// Every declaration this file uses from CoreFoundation and Security, with its C signature as
// Apple's documentation prints it ([CF]: CoreFoundation's CFDictionary, CFData, CFString and
// CFBase references; [Sec]: the Security framework's Keychain Items and SecBase references).
// Linked against the frameworks (cmake/macos-stubs/ for make check-macos).
extern "C" {
using CFTypeRef = const void*;
using CFStringRef = const struct __CFString*;
using CFDictionaryRef = const struct __CFDictionary*;
using CFDataRef = const struct __CFData*;
using CFAllocatorRef = const struct __CFAllocator*;
using CFBooleanRef = const struct __CFBoolean*;
using CFIndex = long;
using OSStatus = std::int32_t;
using CFStringEncoding = std::uint32_t;
using Boolean = unsigned char;
// The dictionaries' callback tables are only ever passed by address.
struct CFDictionaryKeyCallBacks;
struct CFDictionaryValueCallBacks;
// [CF]
extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys,
                                   const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
CFDataRef CFDataCreate(CFAllocatorRef allocator, const std::uint8_t* bytes, CFIndex length);
const std::uint8_t* CFDataGetBytePtr(CFDataRef theData);
CFIndex CFDataGetLength(CFDataRef theData);
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);
void CFRelease(CFTypeRef cf);
// [Sec]
extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassGenericPassword;
extern const CFStringRef kSecAttrService;
extern const CFStringRef kSecAttrAccount;
extern const CFStringRef kSecAttrLabel;
extern const CFStringRef kSecAttrAccessible;
extern const CFStringRef kSecAttrAccessibleWhenUnlockedThisDeviceOnly;
extern const CFStringRef kSecValueData;
extern const CFStringRef kSecReturnData;
extern const CFStringRef kSecMatchLimit;
extern const CFStringRef kSecMatchLimitOne;
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result);
OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef* result);
OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate);
OSStatus SecItemDelete(CFDictionaryRef query);
CFStringRef SecCopyErrorMessageString(OSStatus status, void* reserved);
}

namespace zefra::network {
namespace {

constexpr CFStringEncoding kUtf8 = 0x08000100;  // kCFStringEncodingUTF8

// Releases a CoreFoundation object at the end of its scope.
struct Owned {
  CFTypeRef ref = nullptr;
  explicit Owned(CFTypeRef r) : ref(r) {}
  Owned(Owned&& other) noexcept : ref(other.ref) { other.ref = nullptr; }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (ref) CFRelease(ref);
  }
};

CFStringRef constant_named(std::string_view name) {
  static const std::map<std::string_view, const CFStringRef*> kConstants = {
      {"kSecClass", &kSecClass},
      {"kSecClassGenericPassword", &kSecClassGenericPassword},
      {"kSecAttrService", &kSecAttrService},
      {"kSecAttrAccount", &kSecAttrAccount},
      {"kSecAttrLabel", &kSecAttrLabel},
      {"kSecAttrAccessible", &kSecAttrAccessible},
      {"kSecAttrAccessibleWhenUnlockedThisDeviceOnly",
       &kSecAttrAccessibleWhenUnlockedThisDeviceOnly},
      {"kSecValueData", &kSecValueData},
      {"kSecReturnData", &kSecReturnData},
      {"kSecMatchLimit", &kSecMatchLimit},
      {"kSecMatchLimitOne", &kSecMatchLimitOne},
  };
  const auto it = kConstants.find(name);
  return it == kConstants.end() ? nullptr : *it->second;
}

// The CoreFoundation dictionary for `d`; its values are owned by `keep`.
Owned dictionary_of(const KeychainDictionary& d) {
  std::vector<Owned> keep;
  std::vector<const void*> keys, values;
  for (const auto& entry : d) {
    keys.push_back(constant_named(entry.key));
    switch (entry.type) {
      case KeychainEntry::Type::Constant:
        values.push_back(constant_named(entry.value));
        break;
      case KeychainEntry::Type::True:
        values.push_back(kCFBooleanTrue);
        break;
      case KeychainEntry::Type::Text:
        keep.emplace_back(CFStringCreateWithCString(kCFAllocatorDefault, entry.value.c_str(), kUtf8));
        values.push_back(keep.back().ref);
        break;
      case KeychainEntry::Type::Data:
        keep.emplace_back(CFDataCreate(kCFAllocatorDefault,
                                       reinterpret_cast<const std::uint8_t*>(entry.value.data()),
                                       static_cast<CFIndex>(entry.value.size())));
        values.push_back(keep.back().ref);
        break;
    }
  }
  // The dictionary retains its keys and values; `keep` releases this file's references.
  return Owned(CFDictionaryCreate(kCFAllocatorDefault, keys.data(), values.data(),
                                  static_cast<CFIndex>(keys.size()),
                                  &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks));
}

KeyringError error_of(OSStatus status) {
  std::string text;
  Owned message(SecCopyErrorMessageString(status, nullptr));
  char buffer[512] = {};
  if (message.ref &&
      CFStringGetCString(static_cast<CFStringRef>(message.ref), buffer, sizeof buffer, kUtf8)) {
    text = buffer;
  }
  return keychain_error(status, std::move(text));
}

CFDictionaryRef as_dictionary(const Owned& owned) {
  return static_cast<CFDictionaryRef>(owned.ref);
}

std::expected<std::optional<std::string>, KeyringError> lookup(const KeyringKey& key) {
  const Owned query = dictionary_of(keychain_lookup_query(key));
  CFTypeRef result = nullptr;
  const OSStatus status = SecItemCopyMatching(as_dictionary(query), &result);
  if (status == kKeychainItemNotFound) return std::optional<std::string>();
  if (status != kKeychainSuccess) return std::unexpected(error_of(status));
  const Owned data(result);
  const auto* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(data.ref));
  return std::optional<std::string>(
      std::string(reinterpret_cast<const char*>(bytes),
                  static_cast<std::size_t>(CFDataGetLength(static_cast<CFDataRef>(data.ref)))));
}

std::expected<void, KeyringError> store(const KeyringKey& key, const std::string& password) {
  const Owned attributes = dictionary_of(keychain_add_attributes(key, password));
  OSStatus status = SecItemAdd(as_dictionary(attributes), nullptr);
  if (status == kKeychainDuplicateItem) {
    const Owned query = dictionary_of(keychain_item(key));
    const Owned change = dictionary_of(keychain_update_attributes(password));
    status = SecItemUpdate(as_dictionary(query), as_dictionary(change));
  }
  if (status != kKeychainSuccess) return std::unexpected(error_of(status));
  return {};
}

std::expected<void, KeyringError> remove(const KeyringKey& key) {
  const Owned query = dictionary_of(keychain_item(key));
  const OSStatus status = SecItemDelete(as_dictionary(query));
  if (status != kKeychainSuccess && status != kKeychainItemNotFound) {
    return std::unexpected(error_of(status));
  }
  return {};
}

}  // namespace

Keyring system_keyring() { return Keyring{lookup, store, remove}; }

}  // namespace zefra::network
