// Reading a build's STUDIO_VERSION line out of backend/version.py.
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "common/bounded_read.h"
#include "common/text.h"
#include "studio/studio_dirs.h"

namespace zefra {
namespace {

constexpr std::string_view kVersionKey = "STUDIO_VERSION";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// The digit runs of `value` that fit in 32 bits, in order; a longer number is dropped
// whole rather than wrapped or clamped.
std::vector<std::uint32_t> digit_runs(std::string_view value) {
  std::vector<std::uint32_t> runs;
  std::size_t pos = 0;
  while (pos < value.size()) {
    if (!is_digit(value[pos])) {
      ++pos;
      continue;
    }
    std::uint64_t number = 0;
    bool overflow = false;
    for (; pos < value.size() && is_digit(value[pos]); ++pos) {
      number = number * 10 + static_cast<std::uint64_t>(value[pos] - '0');
      if (number > std::numeric_limits<std::uint32_t>::max()) {
        overflow = true;
        number = 0;  // keeps the accumulator small; the run is discarded anyway
      }
    }
    if (!overflow) runs.push_back(static_cast<std::uint32_t>(number));
  }
  return runs;
}

StudioVersion parse_value(std::string_view value) {
  value = trim_unicode(value);
  while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
  const std::vector<std::uint32_t> runs = digit_runs(value);
  auto part = [&](std::size_t i) { return i < runs.size() ? runs[i] : std::uint32_t{0}; };
  return StudioVersion{part(0), part(1), part(2)};
}

}  // namespace

StudioVersion read_studio_version(const std::filesystem::path& dir) {
  // The build is outside input: a FIFO or a device here must neither block nor flood us.
  auto text = read_utf8_file_bounded(dir / "backend" / "version.py", kMaxBuildFileBytes);
  if (!text) return StudioVersion{};
  for (std::string_view line : split_lines(*text)) {
    line = trim_unicode(line);
    if (!line.starts_with(kVersionKey)) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    return parse_value(line.substr(eq + 1));
  }
  return StudioVersion{};
}

}  // namespace zefra
