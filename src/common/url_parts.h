#pragma once
// The parts of an address the network code looks at. Pure; any thread.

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

/// "localhost" (and its subdomains), 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

/// `url` with its scheme, user part, host and port taken from `base` and `base`'s path put in
/// front of its own path ("https://m.example/pub" + "https://h/a/b" -> "https://m.example/pub/a/b").
/// Nothing when either does not parse.
std::optional<std::string> rebase_url(std::string_view base, std::string_view url);

/// Percent-encodes everything but unreserved characters (for a user part).
std::string percent_encode(std::string_view text);

}  // namespace zefra
