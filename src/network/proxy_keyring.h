#pragma once
// The desktop's keyring, where the proxy password is kept instead of network.json: the Secret
// Service on Linux (libsecret), the Keychain on macOS. One entry per proxy, under the app's
// identifier and the proxy's address. A table of calls, so that the code deciding what goes
// where is tested with a fake and the real keyring is tested on its own.
//
// Every call may block: a keyring may be started on demand, or ask the user to unlock it and
// wait for the answer. Call them on a worker, boot or supervisor thread, never the UI thread.

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace zefra::network {

/// Which entry: the app's identifier and the proxy's address.
struct KeyringKey {
  std::string app;
  std::string proxy;
};

struct KeyringError {
  enum class Kind {
    Unavailable,  // no keyring answers (no Secret Service on this desktop, no session bus)
    Locked,       // the keyring is locked and was not unlocked
    Refused,      // the keyring answered with an error, or the user dismissed its question
  };
  Kind kind = Kind::Unavailable;
  std::string text;  // the keyring's own words, for the log
};

struct Keyring {
  /// The password kept for `key`; nothing when there is none.
  std::function<std::expected<std::optional<std::string>, KeyringError>(const KeyringKey&)> lookup;
  /// Keeps `password` for `key`, replacing what was there.
  std::function<std::expected<void, KeyringError>(const KeyringKey&, const std::string&)> store;
  /// Forgets `key`'s password; none kept is no error.
  std::function<std::expected<void, KeyringError>(const KeyringKey&)> remove;
};

/// This system's keyring (proxy_keyring_linux.cpp, proxy_keyring_macos.cpp).
Keyring system_keyring();

}  // namespace zefra::network
