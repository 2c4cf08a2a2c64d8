#pragma once
// The parts of an address the network code looks at. Pure; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zefra {

struct UrlParts {
  std::string scheme;    // lower-cased, without "://"
  std::string userinfo;  // what stands before '@', empty when none
  std::string host;      // lower-cased; an IPv6 address without its brackets
  std::optional<int> port;
  std::string rest;      // path, query and fragment, as given ("" or starting with '/', '?', '#')
};

/// The parts of "scheme://[userinfo@]host[:port][rest]", or nothing when the text does not have
/// that form (no scheme, an empty or malformed host, a port outside 1..65535, blanks or
/// control characters anywhere).
std::optional<UrlParts> parse_url(std::string_view url);

/// `host` read as an IPv4 address the way URL parsers and the C library read one: one to
/// four parts, each decimal, hexadecimal ("0x7f") or octal ("0177"), the last filling the
/// bytes left ("127.1" is 127.0.0.1), one trailing dot allowed. Nothing for anything else
/// ("127.0.0.-1", "1270.0.0.1").
std::optional<std::array<std::uint8_t, 4>> ipv4_address(std::string_view host);

/// `host` (without brackets) read as an IPv6 address: eight groups of hex digits, one "::"
/// standing for a run of zero groups, the last 32 bits maybe written as IPv4 ("::ffff:1.2.3.4").
std::optional<std::array<std::uint8_t, 16>> ipv6_address(std::string_view host);

/// Whether `host` (an address's host, an IPv6 one with or without brackets) names this
/// machine, by what the address means rather than how it is spelt: "localhost" and its
/// subdomains with or without the trailing dot, 127.0.0.0/8 in any form `ipv4_address`
/// reads, ::1 in any spelling and IPv4-mapped loopback (::ffff:127.0.0.0/104).
bool is_loopback_host(std::string_view host);

/// The loopback exceptions every program the shell starts is handed (in NO_PROXY) and the web
/// views' list of hosts that skip their proxy, the one place they are written: the names, then
/// the networks for readers that take them (curl, Python's requests, uv and GLib read CIDR
/// entries; one that does not takes them for names nothing is called). The shell's own
/// decision reads the address instead (is_loopback_host).
inline constexpr std::string_view kLoopbackExceptions[] = {
    "localhost", "127.0.0.1", "::1", "127.0.0.0/8", "::ffff:127.0.0.0/104"};

/// `url` with its scheme, user part, host and port taken from `base` and `base`'s path put in
/// front of its own path ("https://m.example/pub" + "https://h/a/b" -> "https://m.example/pub/a/b").
/// Nothing when either does not parse.
std::optional<std::string> rebase_url(std::string_view base, std::string_view url);

/// Percent-encodes everything but unreserved characters (for a user part).
std::string percent_encode(std::string_view text);

}  // namespace zefra
