// The network settings file and the panel's form. Settings read from either are valid, are
// written back the same way, never reach the page or the diagnostics with their password,
// and never send loopback through a proxy. The same text is also read as a host (loopback as
// the C library reads addresses) and as the environment's proxy (its password never shown).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "network/effective_network.h"
#include "network/network_settings.h"
#include "common/text.h"
#include "common/url_parts.h"

using zefra::fuzz::check;
using namespace zefra;

namespace {

// The description users paste into bug reports, for `s` as the only source of the network.
std::string described(const network::NetworkSettings& s) {
  std::string all;
  for (const auto& line : network::describe_network(network::resolve_network(s, {}, {}))) all += line + "\n";
  return all;
}

void check_settings(const network::NetworkSettings& s, std::string_view text) {
  network::NetworkSettings shape = s;
  shape.extra_certificates.clear();  // a file that may be gone is checked where it is used
  check(!network::settings_problem(shape), "settings with a problem were accepted", text);

  const auto again = network::parse_network_settings(network::network_settings_json(s));
  check(again && *again == s, "the settings written do not read back", text);

  // Neither the page nor the description may depend on the password: only on whether one
  // is saved.
  if (!s.proxy_password.empty()) {
    network::NetworkSettings other = s;
    other.proxy_password = s.proxy_password == "x" ? "y" : "x";
    check(network::settings_for_page(s) == network::settings_for_page(other), "the page sees the password", text);
    check(described(s) == described(other), "the diagnostics show the password", text);
  }

  const network::EffectiveNetwork net = network::resolve_network(s, {}, {});
  for (std::string_view url : {"http://127.0.0.1:8123/", "http://localhost/", "http://[::1]:9/"}) {
    check(net.proxy_for(url).proxy.empty(), "loopback goes through a proxy", text);
  }
}

// The C library's reading of an address, to check is_loopback_host against: inet_aton takes
// IPv4 in every short form ("127.1", "0x7f.1", "2130706433"), inet_pton IPv6 in every
// spelling.
bool loopback_by_libc(std::string host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  std::string name = ascii_lower(host);
  if (name.ends_with('.')) name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return IN6_IS_ADDR_LOOPBACK(&v6) ||
           (std::memcmp(v6.s6_addr, mapped, 12) == 0 && v6.s6_addr[12] == 127);
  }
  if (host.ends_with('.')) host.pop_back();  // one trailing dot, as URL parsers allow
  in_addr v4{};
  return ::inet_aton(host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// `text` read as a host: loopback exactly when the C library reads it as a loopback address
// (or a localhost name), and then never sent through a proxy. Only shapes both readers take
// for an address or a name (inet_aton ignores what follows a blank; each part short enough
// that neither reader overflows).
void check_loopback(std::string_view text) {
  if (text.empty() || text.size() > 64) return;
  std::size_t part = 0;
  for (char c : text) {
    if (!(is_ascii_alnum(c) || c == '.' || c == ':' || c == '[' || c == ']' || c == '-')) return;
    part = c == '.' || c == ':' ? 0 : part + 1;
    if (part > 8) return;
  }
  const std::string host(text);
  check(is_loopback_host(host) == loopback_by_libc(host), "loopback read unlike the C library",
        text);
  if (!is_loopback_host(host)) return;
  const bool v6 = host.find(':') != std::string::npos && !host.starts_with('[');
  const std::string url = "http://" + (v6 ? "[" + host + "]" : host) + ":8000/";
  if (!parse_url(url)) return;
  network::NetworkSettings manual;
  manual.proxy_mode = network::ProxyMode::Manual;
  manual.proxy_address = "http://proxy.example:3128";
  const network::NetEnvironment env{{"https_proxy", "http://env.example:1"},
                           {"http_proxy", "http://env.example:1"}};
  check(network::resolve_network(manual, {}, {}).proxy_for(url).proxy.empty() &&
            network::resolve_network({}, env, {}).proxy_for(url).proxy.empty(),
        "a loopback spelling goes through a proxy", text);
}

// `text` as the environment's proxy: the description never depends on its password (what
// stands between the authority's first ':' and its last '@', the authority starting after a
// "://" whether or not a scheme stands before it).
void check_environment_proxy(std::string_view text) {
  const std::size_t sep = text.find("://");
  const std::size_t start = sep == std::string_view::npos ? 0 : sep + 3;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return;
  const std::size_t colon = text.find(':', start);
  if (colon == std::string_view::npos || colon + 1 >= at) return;
  const std::string password(text.substr(colon + 1, at - colon - 1));
  const std::string other = std::string(text.substr(0, colon + 1)) +
                            (password == "x" ? "y" : "x") + std::string(text.substr(at));
  auto describe_with = [](std::string value) {
    std::string all;
    const network::NetEnvironment env{{"https_proxy", value}, {"http_proxy", value}};
    for (const auto& line : network::describe_network(network::resolve_network({}, env, {}))) all += line + "\n";
    return all;
  };
  check(describe_with(std::string(text)) == describe_with(other),
        "the diagnostics show the environment's proxy password", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  const bool from_page = in.flag();
  const std::string_view text = in.rest();
  check_loopback(text);
  check_environment_proxy(text);
  if (!from_page) {
    // A hand-edited or damaged file.
    const auto parsed = network::parse_network_settings(text);
    if (parsed) check_settings(*parsed, text);
    return 0;
  }
  // The panel's form, against settings saved earlier (a password kept when asked).
  const auto form = nlohmann::json::parse(text, nullptr, false);
  if (form.is_discarded()) return 0;
  network::NetworkSettings saved;
  saved.proxy_mode = network::ProxyMode::Manual;
  saved.proxy_address = "http://proxy.example:3128";
  saved.proxy_user = "bob";
  saved.proxy_password = "saved secret";
  const auto taken = network::settings_from_page(form, saved);
  if (!taken) return 0;
  check_settings(*taken, text);
  return 0;
}
