#include "network/network_settings.h"

#include <algorithm>

#include "common/bounded_read.h"
#include "common/durable_write.h"
#include "common/fs_util.h"
#include "common/text.h"
#include "common/url_parts.h"
#include "report/redact.h"

namespace zefra::network {
namespace fs = std::filesystem;

namespace {

constexpr int kFormatVersion = 1;
// The file is a few hundred bytes; anything much larger is not ours.
constexpr std::size_t kMaxSettingsFile = 64 * 1024;
constexpr std::size_t kMaxCertificateFile = 4 * 1024 * 1024;

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

std::string_view mode_name(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::System: return "system";
    case ProxyMode::None: return "none";
    case ProxyMode::Manual: return "manual";
  }
  return "system";
}

std::optional<ProxyMode> mode_from(std::string_view name) {
  if (name == "system") return ProxyMode::System;
  if (name == "none") return ProxyMode::None;
  if (name == "manual") return ProxyMode::Manual;
  return std::nullopt;
}

std::optional<std::string> certificate_file_problem(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (has_control(path) || !fs::path(path).is_absolute()) {
    return "The extra certificate file must be given as a full path (starting with /).";
  }
  auto text = read_regular_file_bounded(path, kMaxCertificateFile);
  if (!text) return "The extra certificate file cannot be read: " + text.error() + ".";
  if (text->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return "The extra certificate file holds no certificate (PEM, \"-----BEGIN "
           "CERTIFICATE-----\").";
  }
  return std::nullopt;
}

// A string member of `object`, "" when absent; an error for any other type.
std::expected<std::string, std::string> text_member(const nlohmann::json& object,
                                                    const char* name) {
  if (!object.contains(name) || object[name].is_null()) return std::string();
  if (!object[name].is_string()) return std::unexpected(std::string(name) + " is not text");
  return object[name].get<std::string>();
}

}  // namespace

std::string normalised_proxy_address(std::string_view address) {
  std::string text(address);
  if (!text.empty() && text.find("://") == std::string::npos) text = "http://" + text;
  while (text.ends_with('/') && text.find("://") + 3 < text.size()) text.pop_back();
  return text;
}

std::optional<std::string> proxy_address_problem(std::string_view address) {
  if (address.empty()) return "Enter the proxy's address, for example http://proxy.example:3128.";
  const std::string normal = normalised_proxy_address(address);
  auto parts = parse_url(normal);
  if (!parts) {
    // The sentence reaches the log, the diagnostics and the page: a password typed into the
    // address is masked with the address taken whole (it may hold a blank).
    return "\"" + report::redact_variable_value(address) +
           "\" is not a proxy address; write it as http://host:port, for example "
           "http://proxy.example:3128.";
  }
  if (parts->scheme != "http" && parts->scheme != "https" && parts->scheme != "socks5" &&
      parts->scheme != "socks5h") {
    return "A proxy address starts with http://, https://, socks5:// or socks5h://.";
  }
  if (!parts->userinfo.empty()) {
    return "Put the proxy's user name and password in their own fields, not in the address.";
  }
  if (!parts->rest.empty() && parts->rest != "/") {
    return "A proxy address has no path: write only http://host:port.";
  }
  return std::nullopt;
}

std::optional<std::string> mirror_problem(std::string_view label, std::string_view address) {
  if (address.empty()) return std::nullopt;
  auto parts = parse_url(address);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
    return "The " + std::string(label) + " must be an address starting with https:// (or http://), "
           "for example https://mirror.example/simple.";
  }
  return std::nullopt;
}

std::optional<std::string> settings_problem(const NetworkSettings& s) {
  if (s.proxy_mode == ProxyMode::Manual) {
    if (auto p = proxy_address_problem(s.proxy_address)) return p;
  } else if (!s.proxy_address.empty()) {
    if (auto p = proxy_address_problem(s.proxy_address)) return p;
  }
  if (has_control(s.proxy_user) || has_control(s.proxy_password)) {
    return "The proxy's user name and password cannot hold line breaks or control characters.";
  }
  if (s.proxy_user.empty() && (!s.proxy_password.empty() || s.password_in_keyring)) {
    return "A proxy password needs a user name.";
  }
  if (auto p = mirror_problem("package index mirror", s.index_mirror)) return p;
  if (auto p = mirror_problem("PyTorch index mirror", s.torch_mirror)) return p;
  if (auto p = mirror_problem("Python download mirror", s.python_mirror)) return p;
  if (auto p = mirror_problem("download mirror", s.downloads_mirror)) return p;
  return certificate_file_problem(s.extra_certificates);
}

std::string proxy_url_with_credentials(const NetworkSettings& s) {
  const std::string address = normalised_proxy_address(s.proxy_address);
  if (s.proxy_user.empty()) return address;
  const std::size_t sep = address.find("://");
  if (sep == std::string::npos) return address;
  std::string user = percent_encode(s.proxy_user);
  if (!s.proxy_password.empty()) user += ":" + percent_encode(s.proxy_password);
  return address.substr(0, sep + 3) + user + "@" + address.substr(sep + 3);
}

std::string network_settings_json(const NetworkSettings& s) {
  nlohmann::json j = {
      {"version", kFormatVersion},
      {"proxy",
       {{"mode", mode_name(s.proxy_mode)},
        {"address", s.proxy_address},
        {"user", s.proxy_user},
        {"password", s.proxy_password}}},
      {"index_mirror", s.index_mirror},
      {"torch_mirror", s.torch_mirror},
      {"python_mirror", s.python_mirror},
      {"downloads_mirror", s.downloads_mirror},
      {"extra_certificates", s.extra_certificates},
  };
  if (s.password_in_keyring) j["proxy"]["password_in"] = "keyring";
  return j.dump(2) + "\n";
}

std::expected<NetworkSettings, std::string> parse_network_settings(std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(std::string("it is not JSON"));
  if (!j.contains("version") || !j["version"].is_number_integer()) {
    return std::unexpected(std::string("it has no version"));
  }
  // Compared as JSON numbers: a version past int's range must not wrap round to ours.
  if (j["version"] != nlohmann::json(kFormatVersion)) {
    return std::unexpected("it is of version " + j["version"].dump() +
                           ", which this version of the app does not know");
  }
  NetworkSettings s;
  if (j.contains("proxy")) {
    const auto& proxy = j["proxy"];
    if (!proxy.is_object()) return std::unexpected(std::string("proxy is not an object"));
    auto mode = text_member(proxy, "mode");
    if (!mode) return std::unexpected(mode.error());
    if (!mode->empty()) {
      auto m = mode_from(*mode);
      if (!m) return std::unexpected("the proxy mode \"" + *mode + "\" is unknown");
      s.proxy_mode = *m;
    }
    for (auto [name, field] : {std::pair{"address", &s.proxy_address},
                               std::pair{"user", &s.proxy_user},
                               std::pair{"password", &s.proxy_password}}) {
      auto value = text_member(proxy, name);
      if (!value) return std::unexpected("proxy " + value.error());
      *field = std::move(*value);
    }
    auto stored_in = text_member(proxy, "password_in");
    if (!stored_in) return std::unexpected("proxy " + stored_in.error());
    if (!stored_in->empty() && *stored_in != "keyring") {
      return std::unexpected("the password's place \"" + *stored_in + "\" is unknown");
    }
    s.password_in_keyring = *stored_in == "keyring";
  }
  for (auto [name, field] : {std::pair{"index_mirror", &s.index_mirror},
                             std::pair{"torch_mirror", &s.torch_mirror},
                             std::pair{"python_mirror", &s.python_mirror},
                             std::pair{"downloads_mirror", &s.downloads_mirror},
                             std::pair{"extra_certificates", &s.extra_certificates}}) {
    auto value = text_member(j, name);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  // The shape is right; the values must be too (a hand-edited file with a malformed address
  // would otherwise reach curl and uv). The certificate file is checked where it is used: a
  // file that went away is reported there, not taken for a broken settings file.
  NetworkSettings shape = s;
  shape.extra_certificates.clear();
  if (auto problem = settings_problem(shape)) return std::unexpected(*problem);
  return s;
}

LoadedNetworkSettings load_network_settings(const fs::path& data_dir) {
  const fs::path file = data_dir / kNetworkSettingsFile;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  auto text = read_utf8_file_bounded(file, kMaxSettingsFile);
  if (!text) {
    return {{}, "The network settings in " + file.string() + " cannot be read (" + text.error() +
                    "); the defaults are used until they are saved again.", std::nullopt};
  }
  auto parsed = parse_network_settings(*text);
  if (!parsed) {
    return {{}, "The network settings in " + file.string() + " cannot be used (" +
                    parsed.error() + "); the defaults are used until they are saved again.",
            std::nullopt};
  }
  return {std::move(*parsed), std::nullopt, std::nullopt};
}

std::expected<void, std::string> save_network_settings(const fs::path& data_dir,
                                                       const NetworkSettings& settings) {
  if (auto problem = settings_problem(settings)) return std::unexpected(*problem);
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected("The data folder cannot be made: " + os_error_text(ec));
  if (auto r = write_file_durable(data_dir / kNetworkSettingsFile, network_settings_json(settings),
                                  FileAccess::OwnerOnly);
      !r) {
    return std::unexpected("The network settings cannot be saved: " + os_error_text(r.error()));
  }
  return {};
}

std::optional<std::string> password_place_note(const NetworkSettings& settings) {
  if (settings.password_in_keyring || settings.proxy_password.empty()) return std::nullopt;
  return "No keyring answers on this desktop, so the proxy password is kept in network.json in "
         "the data folder, readable by you only.";
}

nlohmann::json settings_for_page(const NetworkSettings& s) {
  const auto note = password_place_note(s);
  return {
      {"proxy_mode", mode_name(s.proxy_mode)},
      {"proxy_address", s.proxy_address},
      {"proxy_user", s.proxy_user},
      {"password_saved", s.password_in_keyring || !s.proxy_password.empty()},
      {"password_store", s.password_in_keyring        ? "keyring"
                         : !s.proxy_password.empty() ? "file"
                                                     : ""},
      {"password_note", note ? nlohmann::json(*note) : nlohmann::json(nullptr)},
      {"index_mirror", s.index_mirror},
      {"torch_mirror", s.torch_mirror},
      {"python_mirror", s.python_mirror},
      {"downloads_mirror", s.downloads_mirror},
      {"extra_certificates", s.extra_certificates},
  };
}

std::expected<NetworkSettings, std::string> settings_from_page(const nlohmann::json& form,
                                                               const NetworkSettings& saved) {
  if (!form.is_object()) return std::unexpected(std::string("The settings were not sent."));
  NetworkSettings s;
  auto mode = text_member(form, "proxy_mode");
  if (!mode) return std::unexpected(mode.error());
  auto m = mode_from(mode->empty() ? "system" : *mode);
  if (!m) return std::unexpected("The proxy choice \"" + *mode + "\" is unknown.");
  s.proxy_mode = *m;
  for (auto [name, field] : {std::pair{"proxy_address", &s.proxy_address},
                             std::pair{"proxy_user", &s.proxy_user},
                             std::pair{"proxy_password", &s.proxy_password},
                             std::pair{"index_mirror", &s.index_mirror},
                             std::pair{"torch_mirror", &s.torch_mirror},
                             std::pair{"python_mirror", &s.python_mirror},
                             std::pair{"downloads_mirror", &s.downloads_mirror},
                             std::pair{"extra_certificates", &s.extra_certificates}}) {
    auto value = text_member(form, name);
    if (!value) return std::unexpected(value.error());
    // A password is taken as typed; blanks around an address or a name are slips.
    *field = field == &s.proxy_password ? std::move(*value) : std::string(trim_unicode(*value));
  }
  const bool keep = form.contains("keep_password") && form["keep_password"].is_boolean() &&
                    form["keep_password"].get<bool>();
  if (s.proxy_password.empty() && keep && s.proxy_user == saved.proxy_user) {
    // Where it is kept too: the saving moves a keyring entry to a changed address.
    s.proxy_password = saved.proxy_password;
    s.password_in_keyring = saved.password_in_keyring;
  }
  if (s.proxy_mode != ProxyMode::Manual && s.proxy_address.empty()) {
    s.proxy_user.clear();
    s.proxy_password.clear();
    s.password_in_keyring = false;
  }
  if (auto problem = settings_problem(s)) return std::unexpected(*problem);
  return s;
}

}  // namespace zefra::network
