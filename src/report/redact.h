#pragma once
// Keeps credentials out of anything written down: a log line, the diagnostics report. Pure;
// any thread.

#include <string>
#include <string_view>

namespace zefra::report {

/// `text` with the user part of every address in it replaced by "***": "scheme://user:
/// password@host" and "scheme://token@host" become "scheme://***@host", and an address
/// without a scheme, "user:password@host" (as curl, pip and uv accept a proxy), becomes
/// "***@host". The password may hold any character but a blank ('@', quotes and slashes
/// included: the last '@' of a word ends it), so a word that merely looks like such an
/// address is masked too; a word without a password ("bob@example.com", "http://host/a@b")
/// is left as it is. Text without such an address comes back unchanged.
std::string redact_credentials(std::string_view text);

/// The value of a variable that holds an address (or a list of them), masked as above but
/// taken whole: there a password may even hold a blank.
std::string redact_variable_value(std::string_view value);

/// True for the names of the variables that carry a proxy or a package mirror (http_proxy,
/// HTTPS_PROXY, ALL_PROXY, no_proxy, UV_INDEX_URL, PIP_INDEX_URL, PIP_PROXY, ... in either
/// case).
bool is_network_variable(std::string_view name);

}  // namespace zefra::report
