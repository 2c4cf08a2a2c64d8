#pragma once
// Cuts a byte stream into lines as it arrives, in reads of any size. Pure: no I/O, no
// threads; one splitter per stream, used by whichever thread reads that stream.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zefra::os {

/// The default longest piece: a line longer than this is handed on in pieces of at most
/// this size, so memory never grows with output that lacks line ends.
inline constexpr std::size_t kMaxLinePiece = 64 * 1024;

struct LineSplitOptions {
  /// A carriage return that is not followed by a line feed also ends a piece (a progress
  /// meter redrawing its line), so that such output never grows one endless line. Turned
  /// off, such a return stays part of the line's text. A CR LF always ends one piece,
  /// without the CR.
  bool lone_cr_ends = true;
  /// Longest piece in bytes (at least 4); see kMaxLinePiece.
  std::size_t max_piece = kMaxLinePiece;
};

/// One piece of a stream: a line without its end, or, when `cut`, the first part of a line
/// longer than the limit (its next piece follows). A cut never splits a UTF-8 sequence.
/// `redrawn`: a lone carriage return ended it, so the writer draws the next piece over it
/// (a progress bar); a log shows the next piece in its place.
struct LinePiece {
  std::string_view text;
  bool cut = false;
  bool redrawn = false;
};

using LineSink = std::function<void(const LinePiece&)>;

class LineSplitter {
 public:
  explicit LineSplitter(LineSplitOptions options = {});

  /// Hands every piece `bytes` completes to `sink`, empty pieces included, in order. A piece
  /// a carriage return ended goes on once the next byte has come (or at the end).
  void feed(std::string_view bytes, const LineSink& sink);
  /// End of the stream: text after the last line end is a piece of its own.
  void finish(const LineSink& sink);

 private:
  void append(std::string_view body, const LineSink& sink);
  void emit(const LineSink& sink, bool redrawn = false);
  void emit_cut(const LineSink& sink);

  LineSplitOptions options_;
  std::string line_;
  // line_ is a piece a carriage return ended; the next byte says whether it was a CR LF.
  bool cr_pending_ = false;
};

/// The text a log shows for `piece`: bytes that are not UTF-8 replaced by U+FFFD, white
/// space trimmed at both ends (Unicode's as well), and " …" after a cut piece. Empty when
/// nothing but white space was left.
std::string log_line_text(const LinePiece& piece);

}  // namespace zefra::os
