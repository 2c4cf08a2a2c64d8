#include "network/proxy_password.h"

#include "common/settings.h"

namespace zefra::network {
namespace fs = std::filesystem;

namespace {

using Kind = KeyringError::Kind;

// Why the keyring could not be used, as the end of a sentence.
std::string reason(const KeyringError& e) {
  switch (e.kind) {
    case Kind::Unavailable: return "no keyring answers (" + e.text + ")";
    case Kind::Locked: return "the keyring is locked (" + e.text + ")";
    case Kind::Refused: return "the keyring refused (" + e.text + ")";
  }
  return e.text;
}

// The file's form of `s`: the password only where no keyring holds it.
NetworkSettings file_form(NetworkSettings s) {
  if (s.password_in_keyring) s.proxy_password.clear();
  return s;
}

std::expected<void, std::string> write_file(const fs::path& data_dir, const NetworkSettings& s) {
  return save_network_settings(data_dir, file_form(s));
}

}  // namespace

KeyringKey proxy_password_key(const NetworkSettings& settings) {
  return {std::string(settings::kAppIdentifier), normalised_proxy_address(settings.proxy_address)};
}

LoadedNetworkSettings read_settings_with_password(const fs::path& data_dir,
                                                  const Keyring& keyring) {
  LoadedNetworkSettings loaded = load_network_settings(data_dir);
  NetworkSettings& s = loaded.settings;
  if (!s.password_in_keyring) return loaded;
  auto found = keyring.lookup(proxy_password_key(s));
  if (!found) {
    loaded.password_note = "The proxy password could not be read: " + reason(found.error()) +
                           "; downloads go to the proxy without it.";
  } else if (!*found) {
    loaded.password_note =
        "The proxy password is no longer in the keyring; enter it again in Network settings.";
  } else {
    s.proxy_password = std::move(**found);
  }
  return loaded;
}

LoadedNetworkSettings load_settings_with_password(const fs::path& data_dir,
                                                  const Keyring& keyring) {
  LoadedNetworkSettings loaded = read_settings_with_password(data_dir, keyring);
  NetworkSettings& s = loaded.settings;
  if (s.password_in_keyring || s.proxy_password.empty()) return loaded;
  // A password from an earlier version, or saved where no keyring answered: into the keyring,
  // then out of the file. The file is rewritten only once the keyring has it.
  if (auto stored = keyring.store(proxy_password_key(s), s.proxy_password); !stored) {
    if (stored.error().kind != Kind::Unavailable) {
      loaded.password_note = "The proxy password stays in network.json: " + reason(stored.error()) + ".";
    }
    return loaded;
  }
  NetworkSettings moved = s;
  moved.password_in_keyring = true;
  if (auto written = write_file(data_dir, moved); !written) {
    // The keyring has it and the file still does: the next launch tries again.
    loaded.password_note = "The proxy password is in the keyring but network.json could not be "
                           "rewritten without it: " + written.error();
    return loaded;
  }
  s = std::move(moved);
  return loaded;
}

std::expected<NetworkSettings, std::string> save_settings_with_password(
    const fs::path& data_dir, NetworkSettings s, const NetworkSettings& saved,
    const Keyring& keyring) {
  if (auto problem = settings_problem(s)) return std::unexpected(*problem);
  const KeyringKey key = proxy_password_key(s);
  const KeyringKey old_key = proxy_password_key(saved);
  const auto refused = [](const KeyringError& e) {
    return std::unexpected("The proxy password cannot be saved: " + reason(e) +
                           ". Unlock the keyring or allow the app to use it, then save again; "
                           "nothing was changed.");
  };
  if (s.password_in_keyring && s.proxy_password.empty()) {
    // The password kept from before, in the keyring: follow a changed address.
    if (!(key.proxy == old_key.proxy)) {
      auto found = keyring.lookup(old_key);
      if (!found) return refused(found.error());
      if (!*found) {
        return std::unexpected(std::string(
            "The saved proxy password is no longer in the keyring; enter it again."));
      }
      if (auto stored = keyring.store(key, **found); !stored) return refused(stored.error());
    }
  } else if (!s.proxy_password.empty()) {
    auto stored = keyring.store(key, s.proxy_password);
    if (stored) {
      s.password_in_keyring = true;
    } else if (stored.error().kind == Kind::Unavailable) {
      s.password_in_keyring = false;  // the file keeps it, as where no keyring exists
    } else {
      return refused(stored.error());
    }
  } else {
    s.password_in_keyring = false;
  }
  if (auto written = write_file(data_dir, s); !written) return std::unexpected(written.error());
  // The entry nothing refers to any more; left behind when the keyring will not let go.
  if (saved.password_in_keyring && (!s.password_in_keyring || !(key.proxy == old_key.proxy))) {
    (void)keyring.remove(old_key);
  }
  return file_form(s);
}

}  // namespace zefra::network
