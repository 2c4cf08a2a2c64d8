#include "network/mac_proxy_table.h"

#include <algorithm>

#include "common/text.h"
#include "common/url_parts.h"

namespace zefra::network {
namespace {

// "*" stands for any run of characters, as in the preferences' exception list.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "169.254/16": the leading parts of an IPv4 address, as many as the prefix length covers.
bool network_match(std::string_view pattern, std::string_view host) {
  const std::size_t slash = pattern.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view net = pattern.substr(0, slash);
  if (net.empty() ||
      !std::all_of(host.begin(), host.end(), [](char c) { return is_ascii_digit(c) || c == '.'; })) {
    return false;
  }
  return host == net || host.starts_with(std::string(net) + ".");
}

bool excepted(const MacProxyTable& table, std::string_view host) {
  if (table.exclude_simple_hostnames && host.find('.') == std::string_view::npos &&
      host.find(':') == std::string_view::npos) {
    return true;
  }
  for (const auto& raw : table.exceptions) {
    const std::string pattern = ascii_lower(raw);
    if (pattern.empty()) continue;
    if (wildcard_match(pattern, host) || network_match(pattern, host)) return true;
    // ".example.com" stands for the domain's hosts.
    if (pattern.starts_with('.') && host.ends_with(pattern)) return true;
  }
  return false;
}

std::optional<std::string> address_of(const MacProxyEntry& entry, std::string_view scheme,
                                      int default_port) {
  if (!entry.enabled || entry.host.empty()) return std::nullopt;
  const bool v6 = entry.host.find(':') != std::string::npos;
  return std::string(scheme) + "://" + (v6 ? "[" + entry.host + "]" : entry.host) + ":" +
         std::to_string(entry.port.value_or(default_port));
}

}  // namespace

std::vector<std::string> mac_proxies_for(const MacProxyTable& table, std::string_view url) {
  auto target = parse_url(url);
  if (!target) return {};
  if (excepted(table, target->host)) return {"direct://"};
  std::vector<std::string> out;
  const MacProxyEntry& web = target->scheme == "https" ? table.https : table.http;
  if (auto a = address_of(web, "http", 8080)) out.push_back(*a);
  if (auto a = address_of(table.socks, "socks5", 1080)) out.push_back(*a);
  if (!out.empty()) return out;
  // Only the system can run a PAC file; the caller falls back to its next source.
  if (table.pac_enabled && !table.pac_url.empty()) return {};
  return {"direct://"};
}

}  // namespace zefra::network
