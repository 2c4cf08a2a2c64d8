#include "network/effective_network.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "common/text.h"
#include "common/url_parts.h"
#include "report/redact.h"

namespace zefra::network {
namespace {

// The variables this module reads, in the order they are asked.
constexpr std::string_view kReadVariables[] = {
    "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",  "all_proxy",
    "ALL_PROXY",   "no_proxy",    "NO_PROXY",   "UV_DEFAULT_INDEX", "UV_INDEX_URL",
    "UV_PYTHON_INSTALL_MIRROR", "SSL_CERT_FILE"};

std::string first_of(const NetEnvironment& env, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    auto it = env.find(std::string(name));
    if (it != env.end() && !it->second.empty()) return it->second;
  }
  return {};
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(", ", pos), text.size());
    if (end > pos) out.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// The bytes of `host` when it is an IP address (IPv4 as 4 bytes, IPv6 as 16), for comparing
// addresses by what they mean.
std::optional<std::vector<std::uint8_t>> address_bytes(std::string_view host) {
  if (host.find(':') != std::string_view::npos) {
    if (auto v6 = ipv6_address(host)) return std::vector<std::uint8_t>(v6->begin(), v6->end());
    return std::nullopt;
  }
  if (auto v4 = ipv4_address(host)) return std::vector<std::uint8_t>(v4->begin(), v4->end());
  return std::nullopt;
}

// Whether the first `bits` bits of `a` and `b` agree (both of one length).
bool same_prefix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                 int bits) {
  if (a.size() != b.size() || bits < 0 || static_cast<std::size_t>(bits) > 8 * a.size()) {
    return false;
  }
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const int mask = bits >= 8 ? 0xff : (0xff << (8 - bits)) & 0xff;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// An address entry ("10.0.0.1", "::1", "10.0.0.0/8", "[fd00::]/8") against an address host;
// nothing when the entry is no address.
std::optional<bool> address_entry_matches(std::string_view entry,
                                          const std::vector<std::uint8_t>& host) {
  std::string_view address = entry;
  std::optional<int> bits;
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    address = entry.substr(0, slash);
    int value = -1;
    const std::string_view digits = entry.substr(slash + 1);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    bits = value;
  }
  if (address.starts_with('[') && address.ends_with(']')) {
    address = address.substr(1, address.size() - 2);
  }
  // Only whole addresses count here: "10.1" in a list is a domain's tail to curl.
  if (address.find(':') == std::string_view::npos &&
      std::count(address.begin(), address.end(), '.') != 3) {
    return std::nullopt;
  }
  const auto bytes = address_bytes(address);
  if (!bytes) return std::nullopt;
  return same_prefix(*bytes, host, bits.value_or(static_cast<int>(8 * bytes->size())));
}

// curl's reading of NO_PROXY: "*" matches everything; an entry matches the host itself and
// its subdomains (a leading dot is ignored); an address entry, with or without a prefix
// length, matches an address host by what both mean ("::1" matches "[0:0::1]").
bool no_proxy_matches(std::string_view list, std::string_view host) {
  std::string h = ascii_lower(host);
  const auto host_address = address_bytes(h);
  if (h.ends_with('.')) h.pop_back();
  for (const auto& raw : split_list(list)) {
    std::string entry = ascii_lower(raw);
    if (entry == "*") return true;
    if (host_address) {
      if (auto m = address_entry_matches(entry, *host_address)) {
        if (*m) return true;
        continue;
      }
    }
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (entry.ends_with('.')) entry.pop_back();
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    if (h == entry || (h.size() > entry.size() && h.ends_with("." + entry))) return true;
  }
  return false;
}

std::string env_proxy_for(const NetEnvironment& env, std::string_view scheme) {
  if (scheme == "https") return first_of(env, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  // curl never reads HTTP_PROXY in upper case (a CGI program's request could set it).
  return first_of(env, {"http_proxy", "all_proxy", "ALL_PROXY"});
}

bool env_has_proxy(const NetEnvironment& env) {
  return !first_of(env, {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                         "ALL_PROXY"})
              .empty();
}

NetValue pick(const std::string& setting, const NetEnvironment& env,
              std::initializer_list<std::string_view> names) {
  if (!setting.empty()) return {setting, NetSource::Setting};
  std::string from_env = first_of(env, names);
  if (!from_env.empty()) return {std::move(from_env), NetSource::Environment};
  return {};
}

// A value is masked as one whole (a password may hold a blank).
std::string masked(std::string_view value) { return report::redact_variable_value(value); }

}  // namespace

std::string_view source_name(NetSource source) {
  switch (source) {
    case NetSource::Setting: return "setting";
    case NetSource::Environment: return "environment";
    case NetSource::System: return "system";
    case NetSource::Default: return "default";
  }
  return "default";
}

NetEnvironment current_net_environment() {
  NetEnvironment env;
  for (auto name : kReadVariables) {
    if (const char* v = std::getenv(std::string(name).c_str())) env[std::string(name)] = v;
  }
  return env;
}

std::string merged_no_proxy(std::string_view user_value) {
  std::vector<std::string> entries = split_list(user_value);
  for (std::string_view name : kLoopbackExceptions) {
    if (std::find(entries.begin(), entries.end(), name) == entries.end()) {
      entries.emplace_back(name);
    }
  }
  std::string out;
  for (const auto& e : entries) out += (out.empty() ? "" : ",") + e;
  return out;
}

std::string EffectiveNetwork::no_proxy() const {
  return merged_no_proxy(first_of(environment, {"no_proxy", "NO_PROXY"}));
}

ProxyRoute EffectiveNetwork::proxy_for(std::string_view url) const {
  auto parts = parse_url(url);
  if (!parts || is_loopback_host(parts->host)) return {};
  switch (settings.proxy_mode) {
    case ProxyMode::None:
      return {"", NetSource::Setting};
    case ProxyMode::Manual:
      return {proxy_url_with_credentials(settings), NetSource::Setting};
    case ProxyMode::System:
      break;
  }
  if (env_has_proxy(environment)) {
    if (no_proxy_matches(first_of(environment, {"no_proxy", "NO_PROXY"}), parts->host)) {
      return {"", NetSource::Environment};
    }
    return {env_proxy_for(environment, parts->scheme), NetSource::Environment};
  }
  if (!system) return {};
  for (const auto& proxy : system(url)) {
    if (proxy == "direct://") return {"", NetSource::System};
    // curl, uv and Python take http, https and SOCKS proxies; anything else is skipped.
    auto p = parse_url(proxy);
    if (p && (p->scheme == "http" || p->scheme == "https" || p->scheme == "socks5" ||
              p->scheme == "socks5h" || p->scheme == "socks")) {
      std::string address = proxy;
      if (p->scheme == "socks") address = "socks5" + proxy.substr(5);
      while (address.ends_with('/')) address.pop_back();
      return {address, NetSource::System};
    }
  }
  return {};
}

EffectiveNetwork resolve_network(const NetworkSettings& settings, NetEnvironment env,
                                 SystemProxyLookup system) {
  EffectiveNetwork net;
  net.configured = true;
  net.settings = settings;
  net.index_mirror = pick(settings.index_mirror, env, {"UV_DEFAULT_INDEX", "UV_INDEX_URL"});
  net.torch_mirror = pick(settings.torch_mirror, env, {});
  net.python_mirror = pick(settings.python_mirror, env, {"UV_PYTHON_INSTALL_MIRROR"});
  net.downloads_mirror = pick(settings.downloads_mirror, env, {});
  net.environment = std::move(env);
  net.system = std::move(system);
  return net;
}

std::vector<std::pair<std::string, std::string>> proxy_variables(const EffectiveNetwork& net,
                                                                 const ProxyRoute& route) {
  std::vector<std::pair<std::string, std::string>> vars;
  const std::string no_proxy = net.no_proxy();
  if (net.configured) {
    // Each program reads its own spelling; every one is set so that none is left to the
    // start-up environment when the route came from elsewhere.
    const bool direct = route.proxy.empty();
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                             "all_proxy", "ALL_PROXY"}) {
      vars.emplace_back(name, route.proxy);
    }
    const std::string list = direct ? std::string("*") : no_proxy;
    vars.emplace_back("no_proxy", list);
    vars.emplace_back("NO_PROXY", list);
  } else {
    vars.emplace_back("no_proxy", no_proxy);
    vars.emplace_back("NO_PROXY", no_proxy);
  }
  return vars;
}

void apply_curl_network(os::Command& command, const EffectiveNetwork& net,
                        std::string_view url) {
  if (!net.configured) return;
  for (auto& v : proxy_variables(net, net.proxy_for(url))) command.env_set.push_back(std::move(v));
  if (!net.ca_bundle.empty()) command.env_set.emplace_back("CURL_CA_BUNDLE", net.ca_bundle);
}

std::string download_address(const EffectiveNetwork& net, std::string_view url) {
  if (net.downloads_mirror.value.empty()) return std::string(url);
  return rebase_url(net.downloads_mirror.value, url).value_or(std::string(url));
}

void apply_uv_network(os::Command& command, const EffectiveNetwork& net) {
  if (!net.configured) return;
  const std::string index =
      net.index_mirror.value.empty() ? std::string(kDefaultIndexUrl) : net.index_mirror.value;
  for (auto& v : proxy_variables(net, net.proxy_for(index))) command.env_set.push_back(std::move(v));
  if (net.index_mirror.source == NetSource::Setting) {
    command.env_set.emplace_back("UV_DEFAULT_INDEX", net.index_mirror.value);
  }
  if (net.python_mirror.source == NetSource::Setting) {
    command.env_set.emplace_back("UV_PYTHON_INSTALL_MIRROR", net.python_mirror.value);
  }
  // The system's store: a company's CA installed by the machine's administrator is trusted
  // by uv as it is by curl.
  command.env_set.emplace_back("UV_SYSTEM_CERTS", "1");
  if (!net.ca_bundle.empty()) command.env_set.emplace_back("SSL_CERT_FILE", net.ca_bundle);
}

std::vector<std::string> torch_mirror_args(const EffectiveNetwork& net) {
  if (net.torch_mirror.value.empty()) return {};
  // Searched before the default index (uv's first-index strategy): torch and torchvision come
  // from the mirror, everything else from the package index.
  return {"--extra-index-url", net.torch_mirror.value};
}

std::vector<std::pair<std::string, std::string>> backend_network_env(const EffectiveNetwork& net) {
  auto vars = proxy_variables(net, net.configured ? net.proxy_for(kDefaultIndexUrl) : ProxyRoute{});
  if (!net.ca_bundle.empty()) {
    for (const char* name : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"}) {
      vars.emplace_back(name, net.ca_bundle);
    }
  }
  return vars;
}

WebViewProxy web_view_proxy(const EffectiveNetwork& net) {
  WebViewProxy web;
  web.proxy = net.proxy_for(kDefaultIndexUrl).proxy;
  web.bypass.assign(std::begin(kLoopbackExceptions), std::end(kLoopbackExceptions));
  return web;
}

std::vector<std::string> describe_network(const EffectiveNetwork& net) {
  std::vector<std::string> lines;
  auto line = [&](std::string_view label, const std::string& value, NetSource source) {
    lines.push_back(std::string(label) + ": " + (value.empty() ? "(none)" : masked(value)) +
                    " [" + std::string(source_name(source)) + "]");
  };
  std::string mode;
  switch (net.settings.proxy_mode) {
    case ProxyMode::System: mode = "system (environment, then the desktop's settings)"; break;
    case ProxyMode::None: mode = "none"; break;
    case ProxyMode::Manual: mode = "manual"; break;
  }
  lines.push_back("Proxy setting: " + mode);
  if (!net.settings.proxy_user.empty()) {
    lines.push_back(std::string("Proxy password: ") +
                    (net.settings.password_in_keyring ? "kept in the keyring"
                     : net.settings.proxy_password.empty()
                         ? "none"
                         : "kept in network.json (no keyring answered)"));
  }
  for (std::string_view url : {std::string_view(kDefaultIndexUrl),
                               std::string_view("https://github.com/")}) {
    const ProxyRoute route = net.proxy_for(url);
    line("Proxy for " + std::string(url), route.proxy.empty() ? "direct" : route.proxy,
         route.source);
  }
  line("No proxy for", net.no_proxy(), NetSource::Default);
  line("Package index mirror", net.index_mirror.value, net.index_mirror.source);
  line("PyTorch index mirror", net.torch_mirror.value, net.torch_mirror.source);
  line("Python download mirror", net.python_mirror.value, net.python_mirror.source);
  line("Download mirror", net.downloads_mirror.value, net.downloads_mirror.source);
  line("Extra certificates", net.settings.extra_certificates,
       net.settings.extra_certificates.empty() ? NetSource::Default : NetSource::Setting);
  if (net.certificate_problem) lines.push_back("Certificates: " + *net.certificate_problem);
  return lines;
}

}  // namespace zefra::network
