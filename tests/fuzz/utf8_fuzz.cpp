// The UTF-8 helpers every line of outside text goes through: valid text is left as it is,
// anything else is made valid, trimming keeps a part of the text, and the lines split off
// are the text without its line ends.
#include <string>

#include "common/text.h"
#include "fuzz_support.h"

using zefra::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = zefra::is_valid_utf8(text);
  const std::string lossy = zefra::to_utf8_lossy(text);
  check(zefra::is_valid_utf8(lossy), "lossy text that is not UTF-8", text);
  check(valid == (lossy == text), "valid text changed, or invalid text kept", text);
  const std::string_view trimmed = zefra::trim_unicode(lossy);
  check(trimmed.data() >= lossy.data() &&
            trimmed.data() + trimmed.size() <= lossy.data() + lossy.size(),
        "trimming left the text", text);
  check(zefra::is_valid_utf8(trimmed), "trimming split a character", text);
  check(zefra::trim_unicode(trimmed) == trimmed, "trimming twice trims more", text);

  const auto lines = zefra::split_lines(text);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    check(lines[i].find('\n') == std::string_view::npos, "a line holding a line feed", text);
    if (i > 0) joined += '\n';
    joined.append(lines[i]);
  }
  std::string expected;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    expected.push_back(text[i]);
  }
  if (!expected.empty() && expected.back() == '\n') expected.pop_back();
  check(joined == expected, "the lines joined are not the text without its line ends", text);
  return 0;
}
