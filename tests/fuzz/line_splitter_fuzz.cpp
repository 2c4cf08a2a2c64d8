// The line splitter over a child's output, fed in chunks of any size: the pieces joined are
// the input without its line ends, none is longer than the limit, a cut never splits a UTF-8
// sequence of valid input, and every log line made of a piece is valid UTF-8.
#include <string>

#include "common/text.h"
#include "fuzz_support.h"
#include "os/process/line_splitter.h"

using zefra::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  zefra::os::LineSplitOptions options;
  options.lone_cr_ends = in.flag();
  const std::uint8_t cap = in.byte();
  options.max_piece = cap < 128 ? 4 + cap % 64 : zefra::os::kMaxLinePiece;
  const std::uint8_t chunk = 1 + in.byte() % 32;
  const std::string_view input = in.rest();

  std::string joined;
  bool all_valid_pieces = true;
  const auto sink = [&](const zefra::os::LinePiece& piece) {
    check(piece.text.size() <= options.max_piece, "a piece longer than the limit", piece.text);
    joined.append(piece.text);
    all_valid_pieces = all_valid_pieces && zefra::is_valid_utf8(piece.text);
    check(zefra::is_valid_utf8(zefra::os::log_line_text(piece)),
          "a log line that is not UTF-8", piece.text);
  };
  zefra::os::LineSplitter splitter(options);
  for (std::size_t pos = 0; pos < input.size(); pos += chunk) {
    splitter.feed(input.substr(pos, chunk), sink);
  }
  splitter.finish(sink);

  std::string expected;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '\n') continue;
    if (c == '\r' && (i + 1 < input.size() && input[i + 1] == '\n')) continue;
    if (c == '\r' && options.lone_cr_ends) continue;
    expected.push_back(c);
  }
  check(joined == expected, "the pieces joined are not the input without its line ends",
        input);
  if (zefra::is_valid_utf8(input)) {
    check(all_valid_pieces, "a cut split a UTF-8 sequence", input);
  }
  return 0;
}
