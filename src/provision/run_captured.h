#pragma once
// Runs an outside command for its standard output (a checksum line, an address), with its
// standard error forwarded to the launcher log like any logged command.

#include <cstddef>
#include <expected>
#include <string>

#include "platform/process.h"
#include "report/reporter.h"

namespace zefra {

/// Runs `command` and returns what it wrote on standard output, at most `max_bytes` (the
/// rest is read and dropped so the command never blocks). Standard error goes to the log one
/// line per event. Blocks the calling thread until the command has ended and both streams
/// are drained. Errors have the texts of run_logged.
std::expected<std::string, std::string> run_captured(const report::Reporter& report,
                                                     platform::Command command,
                                                     std::size_t max_bytes);

}  // namespace zefra
