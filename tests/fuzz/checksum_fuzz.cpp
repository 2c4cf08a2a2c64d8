// A checksum sidecar's first line, and the sidecar's address for an archive address: a
// checksum read is 64 lower-case hex digits that open the line; the sidecar address is the
// archive's with ".sha256" put at the end of its path.
#include <string>

#include "fuzz_support.h"
#include "provision/verified_download.h"

using zefra::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto hex = zefra::parse_sha256_line(text)) {
    check(hex->size() == 64, "a checksum that is not 64 digits", text);
    for (std::size_t i = 0; i < 64; ++i) {
      const char c = (*hex)[i];
      check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "a checksum digit not hex", text);
      const char o = text[i];
      check(o == c || o == c - 'a' + 'A', "a checksum that is not the line's", text);
    }
  }
  const std::string sidecar = zefra::sidecar_url(text);
  const std::size_t path_end = std::min(text.find_first_of("?#"), text.size());
  check(sidecar == std::string(text.substr(0, path_end)) + ".sha256" +
                       std::string(text.substr(path_end)),
        "the sidecar is not the archive's address with .sha256 after its path", text);
  return 0;
}
