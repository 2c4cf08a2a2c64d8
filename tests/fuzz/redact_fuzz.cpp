// Redaction of credentials in log lines and variable values. The input is split into an
// address "[scheme://]user:password@host" with text around it; whatever the password holds,
// it never survives (where it cannot appear in the rest of the output anyway), and text
// without an '@' comes back unchanged.
#include <string>

#include "fuzz_support.h"
#include "report/redact.h"

using zefra::fuzz::check;

namespace {

bool has_blank(std::string_view s) { return s.find_first_of(" \t\n\r\v\f") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  const std::uint8_t shape = in.byte();
  const bool whole_value = shape & 1;  // a variable's value, else a line of free text
  std::string scheme;
  // An authority with no scheme before its "://" is one too ("://user:pw@host").
  const bool bare_separator = (shape & 4) != 0 && (shape & 2) == 0;
  if (shape & 2) {
    for (char c : in.piece()) scheme += "abcdefghijklmnopqrstuvwxyz0123456789+-."[static_cast<unsigned char>(c) % 39];
    if (scheme.empty()) scheme = "http";
  }
  const std::string_view prefix = in.piece();
  const std::string_view user = in.piece();
  const std::string_view password = in.piece();
  const std::string_view host = in.piece();
  const std::string_view suffix = in.rest();

  const std::string opener = scheme.empty() ? (bare_separator ? "://" : "") : scheme + "://";
  const std::string address = opener + std::string(user) + ":" + std::string(password) + "@" + std::string(host);
  const std::string text = std::string(prefix) + address + std::string(suffix);
  const std::string out = whole_value ? zefra::report::redact_variable_value(text)
                                      : zefra::report::redact_credentials(text);
  if (text.find('@') == std::string::npos) check(out == text, "text without '@' changed", text);
  check(zefra::report::redact_credentials(out) == zefra::report::redact_credentials(
                                                      zefra::report::redact_credentials(out)),
        "masking again changes the text again", text);

  // What the property covers: a password (no '*', which the mask itself is made of) that a
  // line of text does not split, after a user name that one word holds.
  if (password.empty() || password.find('*') != std::string_view::npos) return 0;
  if (!whole_value && (has_blank(password) || has_blank(user))) return 0;
  // Without a user name, a password that starts like an address after quotes or separators
  // (":\"http://...") reads as a separator before that address.
  if (user.empty() && password.find("://") != std::string_view::npos) return 0;
  // Without a scheme, a password that starts with "//" makes "user://..." an address with
  // the user name for its scheme: nothing tells them apart.
  if (opener.empty() && password.starts_with("//")) return 0;
  // The output the masking should give at the least: the rest of the text, the user part
  // gone. Where the password appears there anyway, it proves nothing.
  const std::string ideal = std::string(prefix) + opener + "***@" + std::string(host) + std::string(suffix);
  // Nor where the text before the password holds it: a user name holding "scheme://" or a
  // separator (a list's ',', a quote) starts the address there, and what comes before stays.
  if (ideal.find(password) != std::string::npos ||
      (std::string(prefix) + std::string(user)).find(password) != std::string::npos) {
    return 0;
  }
  check(out.find(password) == std::string::npos, "a password survived", text);
  return 0;
}
