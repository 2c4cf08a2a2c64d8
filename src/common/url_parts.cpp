#include "common/url_parts.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/text.h"

namespace zefra {
namespace {

bool is_host_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }

// One part of an IPv4 address in C's reading: "0x" hexadecimal, a leading 0 octal, else
// decimal. Nothing for an empty part, a stray character or a value past 32 bits.
std::optional<std::uint64_t> ipv4_part(std::string_view text) {
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = 0;
    if (is_ascii_digit(c)) {
      digit = c - '0';
    } else if (base == 16 && is_ascii_xdigit(c)) {
      digit = ascii_lower_char(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xffffffffULL) return std::nullopt;
  }
  return value;
}

// "a.b.c.d", each part decimal 0..255 without leading zeros.
bool dotted_quad(std::string_view text) {
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t dot = std::min(text.find('.', pos), text.size());
    const std::string_view piece = text.substr(pos, dot - pos);
    if (piece.empty() || piece.size() > 3 || (piece.size() > 1 && piece[0] == '0') ||
        !std::all_of(piece.begin(), piece.end(), is_ascii_digit) ||
        std::stoi(std::string(piece)) > 255) {
      return false;
    }
    ++parts;
    pos = dot + 1;
  }
  return parts == 4;
}

bool has_localhost_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return host == "localhost" || host.ends_with(".localhost");
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = ascii_lower(url.substr(0, sep));
  if (!std::all_of(parts.scheme.begin(), parts.scheme.end(),
                   [](char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  std::string_view after = url.substr(sep + 3);
  const std::size_t end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  parts.rest = end == std::string_view::npos ? std::string() : std::string(after.substr(end));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    parts.host = ascii_lower(authority.substr(1, close - 1));
    if (!std::all_of(parts.host.begin(), parts.host.end(), [](char c) {
          return is_ascii_xdigit(c) || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return std::nullopt;
      port_text = tail.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    const std::size_t colon = authority.find(':');
    parts.host = ascii_lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
    if (parts.host.empty() || !std::all_of(parts.host.begin(), parts.host.end(), is_host_char) ||
        parts.host.starts_with('.') || parts.host.starts_with('-') ||
        parts.host.find("..") != std::string::npos) {
      return std::nullopt;
    }
  }
  if (!port_text.empty()) {
    int port = 0;
    auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || ptr != port_text.data() + port_text.size() || port < 1 ||
        port > 65535) {
      return std::nullopt;
    }
    parts.port = port;
  }
  return parts;
}

std::optional<std::array<std::uint8_t, 4>> ipv4_address(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  std::vector<std::uint64_t> parts;
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = host.find('.', pos);
    auto part = ipv4_part(host.substr(pos, dot == std::string_view::npos ? dot : dot - pos));
    if (!part || parts.size() == 4) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // Every part but the last is one byte; the last fills the bytes that are left.
  const std::size_t last_bytes = 5 - parts.size();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return std::nullopt;
  }
  if (last_bytes < 4 && parts.back() >> (8 * last_bytes) != 0) return std::nullopt;
  std::uint32_t value = static_cast<std::uint32_t>(parts.back());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    value |= static_cast<std::uint32_t>(parts[i]) << (8 * (3 - i));
  }
  return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(value >> 24),
                                     static_cast<std::uint8_t>(value >> 16),
                                     static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value)};
}

std::optional<std::array<std::uint8_t, 16>> ipv6_address(std::string_view host) {
  std::array<std::uint8_t, 16> bytes{};
  std::vector<std::uint16_t> head, tail;
  bool compressed = false;
  std::string_view rest = host;
  if (rest.starts_with("::")) {
    compressed = true;
    rest.remove_prefix(2);
  } else if (rest.starts_with(':')) {
    return std::nullopt;
  }
  auto* groups = compressed ? &tail : &head;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view group = rest.substr(0, colon);
    if (group.find('.') != std::string_view::npos) {
      // Dotted IPv4 in the last 32 bits: four decimal parts, as RFC 4291 writes them.
      if (colon != std::string_view::npos || !dotted_quad(group)) return std::nullopt;
      const auto v4 = ipv4_address(group);
      groups->push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups->push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      break;
    }
    if (group.empty() || group.size() > 4 ||
        !std::all_of(group.begin(), group.end(), is_ascii_xdigit)) {
      return std::nullopt;
    }
    std::uint16_t value = 0;
    for (char c : group) {
      value = static_cast<std::uint16_t>(
          value * 16 + (is_ascii_digit(c) ? c - '0' : ascii_lower_char(c) - 'a' + 10));
    }
    groups->push_back(value);
    if (colon == std::string_view::npos) {
      rest = {};
      break;
    }
    rest.remove_prefix(colon + 1);
    if (rest.starts_with(':')) {
      if (compressed) return std::nullopt;  // a second "::"
      compressed = true;
      groups = &tail;
      rest.remove_prefix(1);
    } else if (rest.empty()) {
      return std::nullopt;  // a lone ':' at the end
    }
  }
  const std::size_t count = head.size() + tail.size();
  if (compressed ? count > 7 : count != 8) return std::nullopt;
  for (std::size_t i = 0; i < head.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(head[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(head[i]);
  }
  const std::size_t tail_start = 8 - tail.size();
  for (std::size_t i = 0; i < tail.size(); ++i) {
    bytes[2 * (tail_start + i)] = static_cast<std::uint8_t>(tail[i] >> 8);
    bytes[2 * (tail_start + i) + 1] = static_cast<std::uint8_t>(tail[i]);
  }
  return bytes;
}

bool is_loopback_host(std::string_view host) {
  std::string h = ascii_lower(host);
  if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  if (has_localhost_name(h)) return true;
  if (h.find(':') != std::string::npos) {
    const auto v6 = ipv6_address(h);
    if (!v6) return false;
    constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1};
    constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return *v6 == kLoopback6 ||
           (std::equal(kMapped.begin(), kMapped.end(), v6->begin()) && (*v6)[12] == 127);
  }
  const auto v4 = ipv4_address(h);
  return v4 && (*v4)[0] == 127;
}

std::optional<std::string> rebase_url(std::string_view base, std::string_view url) {
  auto b = parse_url(base);
  auto u = parse_url(url);
  if (!b || !u) return std::nullopt;
  std::string prefix(base);
  // The base's own query or fragment makes no sense in front of a path.
  if (const std::size_t q = prefix.find_first_of("?#", prefix.find("://") + 3);
      q != std::string::npos) {
    prefix.resize(q);
  }
  while (prefix.ends_with('/')) prefix.pop_back();
  std::string rest = u->rest;
  if (!rest.empty() && rest[0] != '/') rest = "/" + rest;
  return prefix + rest;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (is_ascii_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace zefra
