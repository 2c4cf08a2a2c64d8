#pragma once
// Text helpers shared by the modules: UTF-8 checks, Unicode-aware trimming and ASCII case.

#include <string>
#include <string_view>
#include <vector>

namespace zefra {

/// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// `text` with every byte that does not belong to a well-formed UTF-8 sequence replaced by
/// U+FFFD; valid text comes back unchanged.
std::string to_utf8_lossy(std::string_view text);

/// Removes Unicode white space (the White_Space property: tab, line feed, vertical tab,
/// form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
/// U+2029, U+202F, U+205F, U+3000) from both ends. `text` must be valid UTF-8.
std::string_view trim_unicode(std::string_view text);

/// Splits at line feeds; a carriage return right before a line feed is dropped with it.
/// A final line feed does not start an extra empty line.
std::vector<std::string_view> split_lines(std::string_view text);

/// `text` with A..Z turned into a..z; every other byte (UTF-8 included) is kept as it is,
/// whatever the locale. For names compared without case: schemes, hosts, variable names.
std::string ascii_lower(std::string_view text);

/// Character classes of ASCII alone, whatever the locale (std::isalnum and the like follow
/// the one GTK sets, where a single-byte locale takes letters above 0x7f).
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
constexpr bool is_ascii_xdigit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace zefra
