#pragma once
// Keeps credentials out of anything written down: a log line, the diagnostics report. Pure;
// any thread.

#include <string>
#include <string_view>

namespace zefra::report {

/// `text` with the user part of every address in it ("scheme://user:password@host") replaced
/// by "***" ("scheme://***@host"). Text without such an address comes back unchanged.
std::string redact_credentials(std::string_view text);

/// True for the names of the variables that carry a proxy or a package mirror (http_proxy,
/// HTTPS_PROXY, ALL_PROXY, no_proxy, UV_INDEX_URL, PIP_INDEX_URL, ... in either case).
bool is_network_variable(std::string_view name);

}  // namespace zefra::report
