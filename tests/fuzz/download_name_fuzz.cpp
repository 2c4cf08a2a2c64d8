// The file name offered for a download the studio starts: never empty, never longer than a
// file system takes, valid UTF-8 without controls, line ends, separators or direction
// overrides, no path, and no blank or dot at either end.
#include <string>

#include "common/text.h"
#include "fuzz_support.h"
#include "window/download_naming.h"

using zefra::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view suggested(reinterpret_cast<const char*>(data), size);
  const std::string name = zefra::window::offered_file_name(suggested);
  check(!name.empty() && name.size() <= zefra::window::kMaxFileNameBytes,
        "a name empty or too long", name);
  check(zefra::is_valid_utf8(name), "a name that is not UTF-8", name);
  check(name.find_first_of("/\\") == std::string::npos, "a name with a path", name);
  check(zefra::trim_unicode(name).size() == name.size(), "a name with blanks at an end", name);
  check(name.front() != '.' && name.back() != '.', "a name with a dot at an end", name);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    check(c >= 0x20 && c != 0x7F, "a name with a control character", name);
    // C1 controls (U+0080..U+009F) are C2 80..C2 9F; U+2028/2029 and the direction marks
    // E2 80 8E/8F/A8..AE and E2 81 A6..A9.
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto n = static_cast<unsigned char>(name[i + 1]);
      check(n < 0x80 || n > 0x9F, "a name with a C1 control", name);
    }
    if (c == 0xE2 && i + 2 < name.size()) {
      const auto a = static_cast<unsigned char>(name[i + 1]);
      const auto b = static_cast<unsigned char>(name[i + 2]);
      check(!(a == 0x80 && (b == 0x8E || b == 0x8F || (b >= 0xA8 && b <= 0xAE))) &&
                !(a == 0x81 && b >= 0xA6 && b <= 0xA9),
            "a name with a line separator or direction override", name);
    }
  }
  check(zefra::window::offered_file_name(name) == name, "a safe name is changed again", name);
  return 0;
}
