#include <libsecret/secret.h>

#include <string>

#include "common/settings.h"
#include "network/proxy_keyring.h"

// The Secret Service through libsecret's synchronous calls: each waits for the service's answer
// on the calling thread (proxy_keyring.h says which threads may call).

namespace zefra::network {
namespace {

// Its name is the app's identifier, so the user's keyring manager shows whose entry it is.
const SecretSchema* proxy_schema() {
  static const std::string name = std::string(settings::kAppIdentifier) + ".ProxyPassword";
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"proxy", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() { g_clear_error(&error); }
};

// No session bus, or nobody on it who keeps secrets: the desktop has no keyring to offer.
bool means_unavailable(const GError* e) {
  if (e->domain == G_IO_ERROR) return e->code != G_IO_ERROR_CANCELLED;
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      return true;
    default:
      return false;
  }
}

KeyringError error_of(const GError* e) {
  KeyringError out;
  out.text = e->message ? e->message : "unknown error";
  if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) {
    out.kind = KeyringError::Kind::Locked;
  } else if (means_unavailable(e)) {
    out.kind = KeyringError::Kind::Unavailable;
  } else {
    out.kind = KeyringError::Kind::Refused;
  }
  return out;
}

std::expected<std::optional<std::string>, KeyringError> lookup(const KeyringKey& key) {
  ErrorOwner err;
  gchar* found = secret_password_lookup_sync(proxy_schema(), nullptr, &err.error, "application",
                                             key.app.c_str(), "proxy", key.proxy.c_str(),
                                             nullptr);
  if (err.error) return std::unexpected(error_of(err.error));
  if (!found) return std::optional<std::string>();
  std::string password(found);
  secret_password_free(found);
  return std::optional<std::string>(std::move(password));
}

std::expected<void, KeyringError> store(const KeyringKey& key, const std::string& password) {
  ErrorOwner err;
  const std::string label = key.app + " proxy password for " + key.proxy;
  const gboolean ok = secret_password_store_sync(
      proxy_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
      &err.error, "application", key.app.c_str(), "proxy", key.proxy.c_str(), nullptr);
  if (err.error) return std::unexpected(error_of(err.error));
  if (!ok) return std::unexpected(KeyringError{KeyringError::Kind::Refused, "not stored"});
  return {};
}

std::expected<void, KeyringError> remove(const KeyringKey& key) {
  ErrorOwner err;
  secret_password_clear_sync(proxy_schema(), nullptr, &err.error, "application", key.app.c_str(),
                             "proxy", key.proxy.c_str(), nullptr);
  if (err.error) return std::unexpected(error_of(err.error));
  return {};
}

}  // namespace

Keyring system_keyring() { return Keyring{lookup, store, remove}; }

}  // namespace zefra::network
