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

}  // namespace zefra
