#include "window/navigation_policy.h"

#include <algorithm>

#include "common/text.h"
#include "window/app_origin.h"

namespace zefra::window {
namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

bool starts_with_icase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return ascii_lower_char(a) == ascii_lower_char(b);
  });
}

}  // namespace

std::optional<std::string> loopback_origin_of(std::string_view url) {
  if (!url.starts_with(kLoopbackPrefix)) return std::nullopt;
  std::string_view rest = url.substr(kLoopbackPrefix.size());
  const auto end = rest.find_first_not_of("0123456789");
  const std::string_view port = rest.substr(0, end);
  // The port ends the authority: a slash, or the end of the address.
  if (end != std::string_view::npos && rest[end] != '/') return std::nullopt;
  if (port.empty() || port.size() > 5 || port.front() == '0') return std::nullopt;
  if (std::stoul(std::string(port)) > 65535) return std::nullopt;
  return std::string(kLoopbackPrefix) + std::string(port);
}

bool is_in_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty()) return false;
  if (uri.starts_with("blob:")) uri.remove_prefix(5);
  return uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

bool is_web_address(std::string_view uri) {
  return starts_with_icase(uri, "http://") || starts_with_icase(uri, "https://");
}

NavigationVerdict decide_navigation(const NavigationRequest& r) {
  if (is_app_origin(r.uri)) {
    return r.shell_initiated && !r.new_window ? NavigationVerdict::Allow
                                              : NavigationVerdict::Cancel;
  }
  if (is_in_origin(r.uri, r.studio_origin)) {
    return r.new_window ? NavigationVerdict::LoadHere : NavigationVerdict::Allow;
  }
  if (is_web_address(r.uri)) {
    return r.new_window || r.user_gesture ? NavigationVerdict::OpenOutside
                                          : NavigationVerdict::Cancel;
  }
  const bool inert =
      r.uri == "about:blank" || r.uri == "about:srcdoc" || r.uri.starts_with("data:");
  if (inert && r.studio_showing && !r.new_window) return NavigationVerdict::Allow;
  return NavigationVerdict::Cancel;
}

bool may_reload(std::string_view showing, std::string_view studio_origin) {
  return !showing.starts_with("blob:") && is_in_origin(showing, studio_origin);
}

}  // namespace zefra::window
