#pragma once
// Running a uv command (built by uv_command.h) and telling from its output what kind of
// failure it had: a certificate or a proxy gets its own hint.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/process/process.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The kind uv's output line says a failed command failed of: Certificate for a certificate
/// the TLS check refused, Proxy for a proxy that refused or asked for credentials; nothing for
/// any other line.
std::optional<report::FailureKind> uv_failure_kind(std::string_view line);

/// run_logged for a uv command: the error's text is run_logged's, its kind the one uv's output
/// said (see uv_failure_kind), so a certificate or proxy failure gets its own hint.
std::expected<void, report::Failure> run_uv(const report::Reporter& report,
                                            os::Command command);

}  // namespace zefra
