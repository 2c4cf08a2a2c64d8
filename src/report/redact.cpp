#include "report/redact.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zefra::report {
namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// Characters that end an address's authority part: an '@' after them is not a user part.
bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string redact_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t sep = text.find("://"); sep != std::string_view::npos;
       sep = text.find("://", sep + 3)) {
    // Only a real scheme counts ("http://"), not "://" alone.
    if (sep == 0 || !is_scheme_char(text[sep - 1])) continue;
    const std::size_t start = sep + 3;
    std::size_t end = start;
    std::size_t at = std::string_view::npos;
    while (end < text.size() && !ends_authority(text[end])) {
      if (text[end] == '@') at = end;  // the last '@': a password may hold one unescaped
      ++end;
    }
    if (at == std::string_view::npos || at == start) continue;
    out.append(text.substr(done, start - done));
    out.append("***");
    done = at;
  }
  out.append(text.substr(done));
  return out;
}

bool is_network_variable(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 10> kNames{
      "http_proxy",   "https_proxy",        "all_proxy",     "no_proxy",
      "ftp_proxy",    "uv_index_url",       "uv_extra_index_url", "uv_default_index",
      "pip_index_url", "pip_extra_index_url"};
  return std::find(kNames.begin(), kNames.end(), lower) != kNames.end() ||
         lower.starts_with("uv_index") || lower == "uv_python_install_mirror";
}

}  // namespace zefra::report
