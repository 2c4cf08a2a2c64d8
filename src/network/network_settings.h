#pragma once
// The user's network settings: how the shell and everything it starts reach the network
// (proxy, package and download mirrors, trusted certificates). One small JSON file in the
// data folder, outside the runtime and the studio builds, so updates, repairs and reinstalls
// leave it alone. Pure model, parser and validation; loading and saving touch only that file.
// Any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zefra::network {

/// The file's name in the data folder.
inline constexpr std::string_view kNetworkSettingsFile = "network.json";

enum class ProxyMode {
  System,  // the environment the app was started with, then the desktop's settings
  None,    // every request goes direct
  Manual,  // the address below
};

struct NetworkSettings {
  ProxyMode proxy_mode = ProxyMode::System;
  /// "http://host:port" (also https, socks5, socks5h); no user part: that is below.
  std::string proxy_address;
  std::string proxy_user;
  /// The password in use. In the file only where no keyring answers; otherwise the file holds
  /// the reference below and the keyring the password (network/proxy_password.h).
  std::string proxy_password;
  /// The file's reference: the password is kept in the keyring, under the app's identifier and
  /// the proxy's address.
  bool password_in_keyring = false;
  /// Package index mirror (a PEP 503 "simple" index), PyTorch index mirror, the base address
  /// of the Python runtime downloads, the base address of the shell's own downloads. Empty:
  /// not set.
  std::string index_mirror;
  std::string torch_mirror;
  std::string python_mirror;
  std::string downloads_mirror;
  /// A PEM file trusted on top of the system's certificates (an inspecting proxy's CA).
  std::string extra_certificates;

  bool operator==(const NetworkSettings&) const = default;
};

/// Why an address is not acceptable, as a sentence for the panel; nothing when it is.
/// A proxy address is "[scheme://]host[:port]" with scheme http, https, socks5 or socks5h and
/// no user part (an address without scheme is taken as http).
std::optional<std::string> proxy_address_problem(std::string_view address);
/// A mirror is an http or https address with a host; an empty one is fine (not set).
std::optional<std::string> mirror_problem(std::string_view label, std::string_view address);
/// The first problem of the whole settings (each field checked as above; a manual proxy needs
/// an address; the extra certificate file must be an absolute path to a readable PEM file
/// holding at least one certificate), or nothing.
std::optional<std::string> settings_problem(const NetworkSettings& settings);

/// "host:port" becomes "http://host:port"; anything else is returned as it is.
std::string normalised_proxy_address(std::string_view address);

/// The proxy address with the user and password in it, percent-encoded, for the programs
/// that take credentials that way; the address itself without them.
std::string proxy_url_with_credentials(const NetworkSettings& settings);

/// The file's text for `settings`.
std::string network_settings_json(const NetworkSettings& settings);
/// The settings in `text`, or why it is not a network settings file.
std::expected<NetworkSettings, std::string> parse_network_settings(std::string_view text);

/// What loading found: the settings to use, and a problem to tell the user when the file was
/// there but could not be used (the defaults are used then; the file is left as it is).
struct LoadedNetworkSettings {
  NetworkSettings settings;
  std::optional<std::string> problem;
  /// Where the password could not be read from or moved into the keyring, a sentence for the
  /// log and the panel (network/proxy_password.h).
  std::optional<std::string> password_note;
};
LoadedNetworkSettings load_network_settings(const std::filesystem::path& data_dir);

/// Writes the settings durably (a whole new file renamed over the old one, readable by the
/// user only, since it may hold a password). Refuses settings with a problem.
std::expected<void, std::string> save_network_settings(const std::filesystem::path& data_dir,
                                                       const NetworkSettings& settings);

/// The panel's sentence when the password is kept in the file (no keyring answered), or nothing.
std::optional<std::string> password_place_note(const NetworkSettings& settings);

/// The settings as the page may see them: every field but the password, whether one is saved,
/// and where ("password_store": "keyring", "file" or "" for none; "password_note": the sentence
/// above or null).
nlohmann::json settings_for_page(const NetworkSettings& settings);
/// Settings from the page's form. A password left empty while `keep_password` is set keeps
/// `saved`'s. Errors are sentences for the panel.
std::expected<NetworkSettings, std::string> settings_from_page(const nlohmann::json& form,
                                                               const NetworkSettings& saved);

}  // namespace zefra::network
