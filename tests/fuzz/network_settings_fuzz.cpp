// The network settings file and the panel's form. Settings read from either are valid, are
// written back the same way, never reach the page or the diagnostics with their password,
// and never send loopback through a proxy.
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "network/effective_network.h"
#include "network/network_settings.h"

using zefra::fuzz::check;
using namespace zefra;

namespace {

// The description users paste into bug reports, for `s` as the only source of the network.
std::string described(const NetworkSettings& s) {
  std::string all;
  for (const auto& line : describe_network(resolve_network(s, {}, {}))) all += line + "\n";
  return all;
}

void check_settings(const NetworkSettings& s, std::string_view text) {
  NetworkSettings shape = s;
  shape.extra_certificates.clear();  // a file that may be gone is checked where it is used
  check(!settings_problem(shape), "settings with a problem were accepted", text);

  const auto again = parse_network_settings(network_settings_json(s));
  check(again && *again == s, "the settings written do not read back", text);

  // Neither the page nor the description may depend on the password: only on whether one
  // is saved.
  if (!s.proxy_password.empty()) {
    NetworkSettings other = s;
    other.proxy_password = s.proxy_password == "x" ? "y" : "x";
    check(settings_for_page(s) == settings_for_page(other), "the page sees the password", text);
    check(described(s) == described(other), "the diagnostics show the password", text);
  }

  const EffectiveNetwork net = resolve_network(s, {}, {});
  for (std::string_view url : {"http://127.0.0.1:8123/", "http://localhost/", "http://[::1]:9/"}) {
    check(net.proxy_for(url).proxy.empty(), "loopback goes through a proxy", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  const bool from_page = in.flag();
  const std::string_view text = in.rest();
  if (!from_page) {
    // A hand-edited or damaged file.
    const auto parsed = parse_network_settings(text);
    if (parsed) check_settings(*parsed, text);
    return 0;
  }
  // The panel's form, against settings saved earlier (a password kept when asked).
  const auto form = nlohmann::json::parse(text, nullptr, false);
  if (form.is_discarded()) return 0;
  NetworkSettings saved;
  saved.proxy_mode = ProxyMode::Manual;
  saved.proxy_address = "http://proxy.example:3128";
  saved.proxy_user = "bob";
  saved.proxy_password = "saved secret";
  const auto taken = settings_from_page(form, saved);
  if (!taken) return 0;
  check_settings(*taken, text);
  return 0;
}
