// Navigation decisions for any address from a page: nothing is ever allowed but the app
// origin (when the shell asked for it), the live studio origin, and the inert pages while the
// studio shows; only web addresses go to the browser.
#include <string>

#include "common/text.h"
#include "fuzz_support.h"
#include "window/navigation_policy.h"

using zefra::fuzz::check;
using namespace zefra::window;

namespace {

bool starts_with_icase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (zefra::ascii_lower_char(text[i]) != prefix[i]) return false;
  }
  return true;
}

// "http://127.0.0.1:<port>" with a port of 1..65535 written without leading zeros.
bool is_loopback_origin(std::string_view origin) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!origin.starts_with(kPrefix)) return false;
  const std::string_view port = origin.substr(kPrefix.size());
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoul(std::string(port)) <= 65535;
}

bool in_studio(std::string_view uri, std::string_view origin) {
  if (origin.empty()) return false;
  if (uri.starts_with("blob:")) uri.remove_prefix(5);
  return uri.starts_with(std::string(origin) + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  const std::uint8_t flags = in.byte();
  const std::string_view studio_url = in.piece();
  const std::string_view uri = in.rest();

  // The studio origin the shell keeps comes from the address the boot run announced.
  const auto origin = loopback_origin_of(studio_url);
  if (origin) {
    check(is_loopback_origin(*origin), "a studio origin that is not loopback", studio_url);
    check(studio_url.starts_with(*origin) &&
              (studio_url.size() == origin->size() || studio_url[origin->size()] == '/'),
          "a studio origin that is not the address's", studio_url);
  }
  const std::string studio = origin.value_or("");
  NavigationRequest r{uri, studio, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                      (flags & 8) != 0};
  const auto verdict = decide_navigation(r);
  const bool app = uri.starts_with("zefra://app/");
  const bool inert = uri == "about:blank" || uri == "about:srcdoc" || uri.starts_with("data:");
  switch (verdict) {
    case NavigationVerdict::Allow:
      check((app && r.shell_initiated && !r.new_window) || in_studio(uri, studio) ||
                (inert && r.studio_showing && !r.new_window),
            "an address outside the allowed origins was allowed", uri);
      break;
    case NavigationVerdict::LoadHere:
      check(in_studio(uri, studio), "a new window loaded here that is not the studio's", uri);
      break;
    case NavigationVerdict::OpenOutside:
      check(starts_with_icase(uri, "http://") || starts_with_icase(uri, "https://"),
            "a non-web address handed to the browser", uri);
      check(r.new_window || r.user_gesture, "a browser window no user asked for", uri);
      break;
    case NavigationVerdict::Cancel:
      break;
  }
  if (may_reload(uri, studio)) check(in_studio(uri, studio), "a reload outside the studio", uri);
  return 0;
}
