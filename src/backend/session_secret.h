#pragma once
// The secret of one backend start: 32 bytes of the system's generator, as 64 hex digits.
// Logs and diagnostics mask it from the moment it is made (report/secret_redaction.h).

#include <expected>
#include <string>

#include "report/failure.h"

namespace zefra {

/// A new secret, remembered for masking. Any thread. Error: "No session secret: {why}".
std::expected<std::string, report::Failure> new_session_secret();

}  // namespace zefra
