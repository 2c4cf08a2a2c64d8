#include "report/redact.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/text.h"

namespace zefra::report {
namespace {

constexpr std::string_view kMask = "***";
// What may stand before a user name in a word: quotes, brackets, a name's '=', a list's ','.
constexpr std::string_view kSeparators = "\"'`<([{=,;";

bool is_scheme_char(char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct Span {
  std::size_t begin, end;  // the user part: [begin, end), `end` at its '@'
};

// The authority after a "://": the user part after the first "://" that comes before the
// word's last '@' (`last_at`), whether a scheme stands before it or not ("://user:pw@host" is
// as much an address to curl's and Python's proxy readers as "http://user:pw@host").
std::optional<Span> user_part_after_scheme(std::string_view word, std::size_t last_at) {
  for (std::size_t sep = word.find("://"); sep != std::string_view::npos && sep < last_at;
       sep = word.find("://", sep + 1)) {
    const std::size_t start = sep + 3;
    std::size_t end = 0;
    // The address's own authority ends at its path, query or fragment; its last '@' ends a
    // user part without a password ("scheme://token@host").
    const std::size_t authority_end = std::min(word.find_first_of("/?#", start), word.size());
    const std::size_t at = word.substr(0, authority_end).rfind('@');
    if (at != std::string_view::npos && at > start) end = at;
    // A password may hold a slash, '?' or '#' too: up to the word's last '@' when a ':'
    // comes before it.
    if (last_at > start &&
        word.substr(start, last_at - start).find(':') != std::string_view::npos) {
      end = last_at;
    }
    if (end == 0) return std::nullopt;
    return Span{start, end};
  }
  return std::nullopt;
}

// Without a scheme: "user:password@host", the user starting after whatever quotes or names
// it ("https_proxy=user:...", "'user:..."); the user may be empty (":password@host").
std::optional<Span> user_part_without_scheme(std::string_view word, std::size_t last_at) {
  const std::size_t colon = word.find(':');
  if (colon == std::string_view::npos || colon > last_at) return std::nullopt;
  // A "://" is the other reading's, with a scheme before it or not.
  if (word.substr(colon).starts_with("://")) return std::nullopt;
  const std::size_t before = word.substr(0, colon).find_last_of(kSeparators);
  return Span{before == std::string_view::npos ? 0 : before + 1, last_at};
}

// The user part to mask in `word` (no blank in it, or a variable's whole value), if any: both
// readings, joined (a password may hold "://" itself).
std::optional<Span> user_part(std::string_view word) {
  const std::size_t last_at = word.rfind('@');
  if (last_at == std::string_view::npos) return std::nullopt;
  const auto with = user_part_after_scheme(word, last_at);
  const auto without = user_part_without_scheme(word, last_at);
  if (!with) return without;
  if (!without) return with;
  // No user name, and nothing but quotes or separators up to the scheme's name: the ':' is
  // a separator before an address ("\"proxy\":\"http://..."), not a password's.
  std::size_t name_begin = with->begin - 3;
  while (name_begin > 0 && is_scheme_char(word[name_begin - 1])) --name_begin;
  const std::size_t colon = word.find(':');
  if (without->begin == colon && colon < name_begin &&
      word.substr(colon + 1, name_begin - colon - 1).find_first_not_of(kSeparators) ==
          std::string_view::npos) {
    return with;
  }
  return Span{std::min(with->begin, without->begin), std::max(with->end, without->end)};
}

void append_masked(std::string& out, std::string_view word) {
  if (auto span = user_part(word)) {
    out.append(word.substr(0, span->begin));
    out.append(kMask);
    out.append(word.substr(span->end));
  } else {
    out.append(word);
  }
}

}  // namespace

std::string redact_credentials(std::string_view text) {
  if (text.find('@') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_blank(text[pos])) {
      out.push_back(text[pos++]);
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && !is_blank(text[end])) ++end;
    append_masked(out, text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

std::string redact_variable_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  append_masked(out, value);
  return out;
}

bool is_network_variable(std::string_view name) {
  const std::string lower = ascii_lower(name);
  static constexpr std::array<std::string_view, 11> kNames{
      "http_proxy",    "https_proxy",         "all_proxy",   "no_proxy",
      "ftp_proxy",     "uv_index_url",        "uv_extra_index_url", "uv_default_index",
      "pip_index_url", "pip_extra_index_url", "pip_proxy"};
  return std::find(kNames.begin(), kNames.end(), lower) != kNames.end() ||
         lower.starts_with("uv_index") || lower == "uv_python_install_mirror";
}

}  // namespace zefra::report
