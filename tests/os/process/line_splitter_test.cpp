#include "os/process/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zefra::os {
namespace {

using Pieces = std::vector<std::pair<std::string, bool>>;  // text, cut

Pieces split(const std::vector<std::string>& reads, LineSplitOptions options) {
  Pieces pieces;
  LineSplitter splitter(options);
  const LineSink sink = [&](const LinePiece& p) { pieces.emplace_back(std::string(p.text), p.cut); };
  for (const auto& r : reads) splitter.feed(r, sink);
  splitter.finish(sink);
  return pieces;
}

constexpr LineSplitOptions kPlain{.lone_cr_ends = false};
constexpr LineSplitOptions kLoneCr{.lone_cr_ends = true};
constexpr LineSplitOptions kTiny{.lone_cr_ends = false, .max_piece = 8};
constexpr LineSplitOptions kDefault{};  // what every reader of a child's output uses

TEST(LineSplitter, CutsLinesAsTheyArriveInAnyReads) {
  struct Case {
    const char* name;
    LineSplitOptions options;
    std::vector<std::string> reads;
    Pieces pieces;
  } cases[] = {
      {"nothing", kPlain, {}, {}},
      {"line feeds, empty lines kept", kPlain, {"a\n\nb\n"}, {{"a", false}, {"", false}, {"b", false}}},
      {"no final line end", kPlain, {"a\nb"}, {{"a", false}, {"b", false}}},
      {"crlf", kPlain, {"a\r\nb\r\n"}, {{"a", false}, {"b", false}}},
      {"crlf split across reads", kPlain, {"a\r", "\nb\n"}, {{"a", false}, {"b", false}}},
      {"lone cr stays in the line", kPlain, {"1%\r2%\r3%\n"}, {{"1%\r2%\r3%", false}}},
      {"lone cr ends a piece", kLoneCr, {"1%\r2%\r3%\n"}, {{"1%", false}, {"2%", false}, {"3%", false}}},
      {"crlf is one end with lone cr", kLoneCr, {"a\r\nb\r\n"}, {{"a", false}, {"b", false}}},
      {"crlf across reads with lone cr", kLoneCr, {"a\r", "\nb"}, {{"a", false}, {"b", false}}},
      {"mixed ends",
       kLoneCr,
       {"a\r\nb\rc\n\nd"},
       {{"a", false}, {"b", false}, {"c", false}, {"", false}, {"d", false}}},
      {"one line in many reads", kPlain, {"he", "llo\nwo", "r", "ld"}, {{"hello", false}, {"world", false}}},
      {"exactly the limit is whole", kTiny, {"abcdefgh\n"}, {{"abcdefgh", false}}},
      {"over the limit is cut",
       kTiny,
       {"abcdefghij\n"},
       {{"abcdefgh", true}, {"ij", false}}},
      {"over the limit across reads",
       kTiny,
       {"abcd", "efgh", "ijkl", "mnopq"},
       {{"abcdefgh", true}, {"ijklmnop", true}, {"q", false}}},
      {"a cut never splits a UTF-8 sequence",
       kTiny,
       {"abcdefg\xc3\xa9hij\n"},
       {{"abcdefg", true}, {"\xc3\xa9hij", false}}},
      {"the default ends a piece at a lone cr",
       kDefault,
       {"\r10%\r20%\r\n", "30%\r", "\nend"},
       {{"", false}, {"10%", false}, {"20%", false}, {"30%", false}, {"end", false}}},
      {"a cut before a four-byte sequence",
       kTiny,
       {"abcdef\xf0\x9f\x98\x80z\n"},
       {{"abcdef", true}, {"\xf0\x9f\x98\x80z", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.reads, c.options), c.pieces) << c.name;
}

TEST(LineSplitter, FloodsWithoutLineEndsComeInBoundedPieces) {
  constexpr std::size_t kTenMb = 10 * 1024 * 1024;
  struct Case {
    const char* name;
    LineSplitOptions options;
    std::string bytes;
    std::size_t pieces;  // how many
    bool all_but_last_cut;
  } cases[] = {
      {"10 MB without a line end", kPlain, std::string(kTenMb, 'x'), kTenMb / kMaxLinePiece, true},
      {"lone cr flood, cr as an end", kLoneCr, std::string(100000, '\r'), 100000, false},
      {"lone cr flood kept in the line", kPlain, std::string(200000, '\r'), 4, true},
      {"lone cr flood, the default", kDefault, std::string(100000, '\r'), 100000, false},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::size_t, bool>> seen;  // size, cut
    std::size_t total = 0;
    LineSplitter splitter(c.options);
    const LineSink sink = [&](const LinePiece& p) {
      seen.emplace_back(p.text.size(), p.cut);
      total += p.text.size();
    };
    for (std::size_t at = 0; at < c.bytes.size(); at += 8192) {
      splitter.feed(std::string_view(c.bytes).substr(at, 8192), sink);
    }
    splitter.finish(sink);
    ASSERT_EQ(seen.size(), c.pieces) << c.name;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_LE(seen[i].first, kMaxLinePiece) << c.name;
      EXPECT_EQ(seen[i].second, c.all_but_last_cut && i + 1 < seen.size()) << c.name << " #" << i;
    }
    EXPECT_EQ(total, c.options.lone_cr_ends ? 0 : c.bytes.size()) << c.name;
  }
}

TEST(LineSplitter, MarksThePiecesALoneCarriageReturnEnded) {
  using Marks = std::vector<std::pair<std::string, bool>>;  // text, redrawn
  struct Case {
    const char* name;
    LineSplitOptions options;
    std::vector<std::string> reads;
    Marks marks;
  } cases[] = {
      {"progress drawn over itself, then a line",
       kDefault,
       {"\r 1%\r 2%\r 3%\ndone\n"},
       {{"", true}, {" 1%", true}, {" 2%", true}, {" 3%", false}, {"done", false}}},
      {"crlf is no redraw, even across reads", kDefault, {"a\r", "\nb\r\n"}, {{"a", false}, {"b", false}}},
      {"a redraw across reads", kDefault, {"a\r", "b\n"}, {{"a", true}, {"b", false}}},
      {"mixed", kDefault, {"a\r\nb\rc\n\rd"}, {{"a", false}, {"b", true}, {"c", false}, {"", true}, {"d", false}}},
      {"nothing draws over the end", kDefault, {"x\r"}, {{"x", false}}},
      {"a plain splitter marks nothing", kPlain, {"1\r2\n"}, {{"1\r2", false}}},
  };
  for (const auto& c : cases) {
    Marks seen;
    LineSplitter splitter(c.options);
    const LineSink sink = [&](const LinePiece& p) { seen.emplace_back(std::string(p.text), p.redrawn); };
    for (const auto& r : c.reads) splitter.feed(r, sink);
    splitter.finish(sink);
    EXPECT_EQ(seen, c.marks) << c.name;
  }
}

TEST(LogLineText, TrimsReplacesAndMarksCuts) {
  struct Case {
    LinePiece piece;
    std::string text;
  } cases[] = {
      {{"  a b \t", false}, "a b"},
      {{"\r", false}, ""},
      {{"", false}, ""},
      {{"\xff ok", false}, "\xef\xbf\xbd ok"},
      {{"cut here ", true}, "cut here \xe2\x80\xa6"},
      {{"   ", true}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(log_line_text(c.piece), c.text) << c.piece.text;
}

}  // namespace
}  // namespace zefra::os
