#include "common/text.h"

#include <gtest/gtest.h>

namespace zefra {
namespace {

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\x0b\x0c x\r y \n", "x\r y"},
      {"\u00a0\u3000wide\u2003\u205f", "wide"},
      {"\u0085next\u2028", "next"},
      {"   ", ""},
      {"", ""},
      // Not white space: zero-width space and the BOM stay.
      {"\u200bz\ufeff", "\u200bz\ufeff"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

// Every byte: only ASCII letters and digits count, bytes of UTF-8 text never do.
TEST(AsciiClasses, FollowAsciiAloneForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool digit = b >= '0' && b <= '9';
    const bool lower = b >= 'a' && b <= 'z', upper = b >= 'A' && b <= 'Z';
    SCOPED_TRACE(b);
    EXPECT_EQ(is_ascii_digit(c), digit);
    EXPECT_EQ(is_ascii_alpha(c), lower || upper);
    EXPECT_EQ(is_ascii_alnum(c), digit || lower || upper);
    EXPECT_EQ(is_ascii_xdigit(c), digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'));
    EXPECT_EQ(ascii_lower_char(c), upper ? static_cast<char>(b + 32) : c);
  }
  EXPECT_EQ(ascii_lower("HTTPS://Caf\xc3\x89.EXAMPLE"), "https://caf\xc3\x89.example");
}

TEST(Utf8, RejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("plain \u00e9\u4e2d\U0001f600"));
  for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(Utf8, LossyDecodingReplacesEachBadByte) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
      {"caf\xe9-package", "caf\xef\xbf\xbd-package"},
      {"a\xc3", "a\xef\xbf\xbd"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80x", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
  };
  for (const auto& c : cases) {
    const std::string out = to_utf8_lossy(c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(out)) << c.in;
  }
}

TEST(SplitLines, DropsCarriageReturnBeforeLineFeedOnly) {
  auto lines = split_lines("a\r\nb\rc\n\nlast");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "b\rc");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "last");
  EXPECT_EQ(split_lines("one\n").size(), 1u);
  EXPECT_TRUE(split_lines("").empty());
}

TEST(AsciiLower, ChangesOnlyAsciiCapitals) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"HTTPS_Proxy", "https_proxy"},
      {"Example.ORG:8080", "example.org:8080"},
      {"@[\\]`{", "@[\\]`{"},  // the bytes next to A..Z and a..z stay
      // Bytes past ASCII stay as they are, whatever the locale makes of them.
      {"\xc0\xc9\xde caf\xc3\x89", "\xc0\xc9\xde caf\xc3\x89"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zefra
