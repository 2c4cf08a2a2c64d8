#pragma once
// The proxy password between network.json and the desktop's keyring. The file keeps a
// reference ("password_in": "keyring") and the keyring the password, under the app's
// identifier and the proxy's address. A password still in the file moves into the keyring at
// the first launch or save that finds one; where no keyring answers the file keeps it, as
// before, and the panel says so. A keyring that is locked or refuses never costs the password:
// nothing is written until the keyring has it.
//
// Each call may wait for the keyring (proxy_keyring.h): boot, supervisor or worker threads
// only, never the UI thread.

#include <expected>
#include <filesystem>
#include <string>

#include "network/network_settings.h"
#include "network/proxy_keyring.h"

namespace zefra::network {

/// The keyring entry of `settings`' proxy: the app's identifier and the proxy's address.
KeyringKey proxy_password_key(const NetworkSettings& settings);

/// The settings in `data_dir` with their password: looked up in `keyring` when the file refers
/// to it; one still in the file moved into `keyring` (the file rewritten without it). What could
/// not be done is in `password_note`; the settings are usable either way (without the password
/// when the keyring kept it back).
LoadedNetworkSettings load_settings_with_password(const std::filesystem::path& data_dir,
                                                  const Keyring& keyring);

/// The same without moving anything: the password looked up where the file says it is, the
/// file left as it is (for readers beside the boot run, which does the moving).
LoadedNetworkSettings read_settings_with_password(const std::filesystem::path& data_dir,
                                                  const Keyring& keyring);

/// Saves `settings` (from settings_from_page against `saved`, the file's settings): the password
/// into `keyring` and the reference into the file; into the file where no keyring answers; a
/// kept password moved to a changed address. Nothing is saved when the keyring is locked or
/// refuses; the error is a sentence for the panel. Returns what was saved (the password only
/// where the file holds it).
std::expected<NetworkSettings, std::string> save_settings_with_password(
    const std::filesystem::path& data_dir, NetworkSettings settings, const NetworkSettings& saved,
    const Keyring& keyring);

}  // namespace zefra::network
