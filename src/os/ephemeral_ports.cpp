#include "os/ephemeral_ports.h"

#include <charconv>

namespace zefra::os {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// The next number of `text` from `at` (blanks before it skipped); nullopt when none.
std::optional<long> next_number(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() + at) return std::nullopt;
  at = static_cast<std::size_t>(end - text.data());
  return value;
}

}  // namespace

std::optional<PortRange> port_range_from_values(long first, long last) {
  if (first < 1 || last > 65535 || first > last) return std::nullopt;
  return PortRange{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
}

std::optional<PortRange> port_range_from_text(std::string_view text) {
  std::size_t at = 0;
  const auto first = next_number(text, at);
  if (!first || at >= text.size() || !is_blank(text[at])) return std::nullopt;
  const auto last = next_number(text, at);
  if (!last) return std::nullopt;
  while (at < text.size() && is_blank(text[at])) ++at;
  if (at != text.size()) return std::nullopt;
  return port_range_from_values(*first, *last);
}

}  // namespace zefra::os
