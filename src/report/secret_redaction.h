#pragma once
// Secrets this process made (the session secret of each backend start) never reach a log
// line or the diagnostics: every text written down passes redact_secrets. Any thread.

#include <string>
#include <string_view>

namespace zefra::report {

/// From now on `secret` (at least 16 bytes; shorter ones are not taken) is masked. The last
/// few secrets are kept: a secret of a backend that ended may still be in a line in flight.
void remember_secret(std::string secret);

/// True when `text` holds a secret remembered.
bool holds_secret(std::string_view text);

/// `text` with every secret remembered replaced by "***".
std::string redact_secrets(std::string_view text);

}  // namespace zefra::report
