/*
 * Sorts one piece of curl's standard error into a header line, a meter reading or text for the
 * log. parse_curl_meter_piece tries the header first, then the width, then the blanks and the form
 * of all twelve columns; one mismatch sends the whole piece back in `rest`, so ordinary output is
 * never swallowed. The size and percentage parsers it relies on refuse text they cannot read
 * completely. Nothing is kept between calls, so throttling and the last reading are left to the
 * caller.
 */
#include "provision/curl_progress.h"

#include <array>
#include <charconv>
#include <limits>

namespace zefra {
namespace {

// The update line is fixed-width (curl's progress.c): three percentage/size pairs, the two
// average speeds, three times and the current speed, 78 columns in all.
constexpr std::size_t kMeterWidth = 78;
// Offset and width in characters from the start of the update line. The positions that no column
// covers are the ones parse_curl_meter_piece requires to be blank, so the two tables must change
// together.
struct Column {
  std::size_t at, width;
};
constexpr Column kTotalPct{0, 3}, kTotal{4, 5}, kReceivedPct{11, 3}, kReceived{15, 5},
    kXferdPct{22, 3}, kXferd{26, 5}, kAvgDload{33, 5}, kAvgUpload{40, 5}, kTimeTotal{46, 8},
    kTimeSpent{55, 8}, kTimeLeft{64, 8}, kCurrent{73, 5};

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// `line` must hold the full kMeterWidth characters, because substr throws when the offset lies
// past the end.
std::string_view column(std::string_view line, Column c) {
  return trim_blanks(line.substr(c.at, c.width));
}

std::optional<unsigned> parse_pct(std::string_view text) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check makes the whole text count: "45" passes, while "45x", an empty column and "101"
  // are refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > 100) {
    return std::nullopt;
  }
  return v;
}

// "--:--:--", " 0:00:05", "1d 02h" and the like: only its alphabet is checked.
bool is_time(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!(c == '-' || c == ':' || c == ' ' || (c >= '0' && c <= '9') || c == 'd' || c == 'h' ||
          c == 'y')) {
      return false;
    }
  }
  return true;
}

bool is_header(std::string_view piece) {
  // Leading blanks differ between the two header lines, so they are trimmed before the prefixes
  // are compared.
  const std::string_view t = trim_blanks(piece);
  return (t.starts_with("% Total") && t.find("% Received") != std::string_view::npos) ||
         (t.starts_with("Dload") && t.find("Upload") != std::string_view::npos &&
          t.ends_with("Speed"));
}

}  // namespace

std::optional<std::uint64_t> parse_curl_size(std::string_view text) {
  text = trim_blanks(text);
  if (text.empty()) return std::nullopt;
  std::uint64_t unit = 1;
  static constexpr std::array<char, 5> kSuffixes{'k', 'M', 'G', 'T', 'P'};
  for (std::size_t i = 0; i < kSuffixes.size(); ++i) {
    if (text.back() == kSuffixes[i]) {
      // Each suffix is a factor of 1024 above the one before: 'k' at index 0 gives 1024, 'M' at
      // index 1 gives 1024 << 10 = 1048576.
      unit = std::uint64_t{1024} << (10 * i);
      text.remove_suffix(1);
      break;
    }
  }
  std::uint64_t whole = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  // Whatever the integer parse left over, such as ".6" once "17.6M" has lost its suffix.
  std::string_view frac(end, text.data() + text.size() - end);
  std::uint64_t tenths = 0;
  if (!frac.empty()) {
    // One decimal, and only with a unit: "17.6M".
    if (unit == 1 || frac.size() != 2 || frac[0] != '.' || frac[1] < '0' || frac[1] > '9') {
      return std::nullopt;
    }
    tenths = static_cast<std::uint64_t>(frac[1] - '0');
  }
  // curl's columns are five characters wide; anything that would not fit 64 bits is no size.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t part = tenths * unit / 10;
  // Dividing the limit keeps the check itself from overflowing. For "17.6M", part is 6 * 1048576 /
  // 10 = 629145 and the result 17 * 1048576 + 629145 = 18454937.
  if (whole > (kMax - part) / unit) return std::nullopt;
  return whole * unit + part;
}

CurlMeterPiece parse_curl_meter_piece(std::string_view piece) {
  CurlMeterPiece out;
  if (is_header(piece)) {
    out.header = true;
    return out;
  }
  // Besides catching short messages, this guarantees that every fixed index and column below lies
  // inside the line.
  if (piece.size() < kMeterWidth) {
    out.rest = std::string(piece);
    return out;
  }
  const std::string_view line = piece.substr(0, kMeterWidth);
  // The blanks between the columns, then every column's form.
  constexpr std::array<std::size_t, 11> kGaps{3, 9, 10, 14, 20, 21, 25, 31, 32, 38, 39};
  bool ok = true;
  for (std::size_t g : kGaps) ok = ok && line[g] == ' ';
  for (std::size_t g : {45u, 54u, 63u, 72u}) ok = ok && line[g] == ' ';
  // The values that end up in the reading are kept as optionals and dereferenced only after `ok`
  // has confirmed them; the other columns are parsed just to prove that this is a meter line.
  const auto total_pct = parse_pct(column(line, kTotalPct));
  const auto received_pct = parse_pct(column(line, kReceivedPct));
  const auto total = parse_curl_size(column(line, kTotal));
  const auto received = parse_curl_size(column(line, kReceived));
  const auto current = parse_curl_size(column(line, kCurrent));
  ok = ok && total_pct && received_pct && parse_pct(column(line, kXferdPct)) && total && received &&
       parse_curl_size(column(line, kXferd)) && parse_curl_size(column(line, kAvgDload)) &&
       parse_curl_size(column(line, kAvgUpload)) && is_time(column(line, kTimeTotal)) &&
       is_time(column(line, kTimeSpent)) && is_time(column(line, kTimeLeft)) && current;
  if (!ok) {
    out.rest = std::string(piece);
    return out;
  }
  // A total equal to the received size is ambiguous: with 100 % the transfer is complete and the
  // total is kept, with 0 % the length is unknown and the total stays absent.
  CurlProgress p;
  p.received = *received;
  p.speed = *current;
  // Without a length from the server curl shows what it has so far as the total and 0 %.
  if (*total > *received || (*total > 0 && *received_pct == 100)) p.total = *total;
  out.progress = p;
  // An error message can follow the meter without a line break. Passing it on lets
  // CurlMeterReader::feed look for curl's error code in it.
  out.rest = std::string(piece.substr(kMeterWidth));
  return out;
}

std::optional<int> parse_curl_error_code(std::string_view line) {
  constexpr std::string_view kPrefix = "curl: (";
  // Searched for anywhere in the line, since other text may stand before it.
  const auto at = line.find(kPrefix);
  if (at == std::string_view::npos) return std::nullopt;
  line.remove_prefix(at + kPrefix.size());
  int code = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), code);
  // The end is compared before `*end` is read, because a view has no terminator to rely on. "curl:
  // (6) Could" gives 6; "curl: (6" gives nothing.
  if (ec != std::errc() || end == line.data() || end == line.data() + line.size() || *end != ')') {
    return std::nullopt;
  }
  return code;
}

}  // namespace zefra
