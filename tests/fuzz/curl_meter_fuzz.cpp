// curl's progress meter as the shell reads it from curl's standard error: a meter line, a
// size column, curl's own error line. A size is never a wrapped value: what is read is the
// exact size written, or nothing.
#include <charconv>
#include <string_view>

#include "fuzz_support.h"
#include "provision/curl_progress.h"

using zefra::fuzz::check;

namespace {

// Wide enough that no size curl can print wraps (a GNU extension, hence __extension__).
__extension__ typedef unsigned __int128 Wide;

// The exact value of "<digits>[.<digit>]<unit>", computed wide; nothing for another form.
std::optional<Wide> exact_size(std::string_view t) {
  Wide unit = 1;
  constexpr std::string_view kUnits = "kMGTP";
  if (!t.empty()) {
    if (const auto u = kUnits.find(t.back()); u != std::string_view::npos) {
      unit = static_cast<Wide>(1) << (10 * (u + 1));
      t.remove_suffix(1);
    }
  }
  std::size_t digits = 0;
  Wide whole = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') {
    whole = whole * 10 + static_cast<unsigned>(t[digits] - '0');
    if (whole >> 100) return std::nullopt;  // far past 64 bits already
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  t.remove_prefix(digits);
  Wide tenths = 0;
  if (!t.empty()) {
    if (unit == 1 || t.size() != 2 || t[0] != '.' || t[1] < '0' || t[1] > '9') return std::nullopt;
    tenths = static_cast<unsigned>(t[1] - '0');
  }
  return whole * unit + tenths * unit / 10;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto parsed = zefra::parse_curl_size(text);
  if (const auto exact = exact_size(text)) {
    if (*exact > UINT64_MAX) {
      check(!parsed, "a size past 64 bits was read as a number", text);
    } else {
      check(parsed && *parsed == *exact, "a size was read as another number", text);
    }
  }

  const auto piece = zefra::parse_curl_meter_piece(text);
  check(!(piece.header && piece.progress), "a header line read as progress", text);
  if (piece.progress) {
    check(text.ends_with(piece.rest), "the text after the meter is not the input's", text);
    if (piece.progress->total) {
      check(*piece.progress->total > 0, "a known total of zero", text);
    }
  } else if (!piece.header) {
    check(piece.rest == text, "a piece that is no meter line did not come back whole", text);
  }
  (void)zefra::parse_curl_error_code(text);
  return 0;
}
