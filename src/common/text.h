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

// ASCII character classes and case, the same under every locale. Not <cctype>: its answers
// follow the locale GTK sets up, where a single-byte one calls bytes of UTF-8 letters or
// blanks, and a Turkish one maps 'I' elsewhere; names on the wire (schemes, hosts, variable
// names, numbers) are ASCII whatever the user's language.
constexpr bool ascii_is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_is_alnum(char c) { return ascii_is_alpha(c) || ascii_is_digit(c); }
constexpr bool ascii_is_xdigit(char c) {
  return ascii_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
/// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool ascii_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr char ascii_to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with A..Z turned into a..z; every other byte (UTF-8 included) is kept as it is,
/// whatever the locale. For names compared without case: schemes, hosts, variable names.
std::string ascii_lower(std::string_view text);

}  // namespace zefra
