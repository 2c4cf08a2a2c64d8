#include "common/url_parts.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/text.h"

namespace zefra {
namespace {

bool is_host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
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
  if (!std::all_of(parts.scheme.begin(), parts.scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' ||
               c == '.';
      })) {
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
          return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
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

bool is_loopback_host(std::string_view host) {
  std::string h = ascii_lower(host);
  if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  if (h == "localhost" || h.ends_with(".localhost") || h == "::1" || h == "0:0:0:0:0:0:0:1") {
    return true;
  }
  if (!h.starts_with("127.")) return false;
  // Four decimal parts, each 0..255.
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= h.size()) {
    const std::size_t dot = std::min(h.find('.', pos), h.size());
    const std::string_view piece = std::string_view(h).substr(pos, dot - pos);
    int value = -1;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || ec != std::errc() || ptr != piece.data() + piece.size() || value > 255) {
      return false;
    }
    ++parts;
    pos = dot + 1;
  }
  return parts == 4;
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
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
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
