#pragma once
// Reads curl's default progress meter from its standard error. curl redraws the meter line in
// place: every update ends in a carriage return, the last one in a line feed, and two header
// lines come first. These are progress, not log lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zefra {

/// One reading of the meter.
struct CurlProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // absent while the server has not said
  std::uint64_t speed = 0;             // bytes per second, curl's current speed
};

/// A meter size as curl prints it ("12345", "2929k", "17.6M", "1234G"), in bytes; the units
/// are powers of 1024. Nothing when the text is not one.
std::optional<std::uint64_t> parse_curl_size(std::string_view text);

/// What one piece of curl's standard error (a line, or text ended by a carriage return) is.
struct CurlMeterPiece {
  bool header = false;  // one of the two header lines
  std::optional<CurlProgress> progress;
  std::string rest;  // text after the meter (an error glued to it), to log
};

/// Recognises the meter's header lines and its fixed-width update lines. A piece that is
/// neither comes back whole in `rest`.
CurlMeterPiece parse_curl_meter_piece(std::string_view piece);

/// The code of curl's own error line "curl: (6) Could not resolve host: ...", if it is one.
std::optional<int> parse_curl_error_code(std::string_view line);

}  // namespace zefra
