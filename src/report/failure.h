#pragma once
// What went wrong, as the code that saw it knows it: a kind the launcher can pick its advice
// by, the text shown to the user, and the details the advice needs. Every fallible step of the
// boot run returns one, and wrapping a failure in more context keeps its kind.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

namespace zefra::report {

enum class FailureKind {
  Other,           // no advice beyond the text
  Network,         // the download server could not be reached
  Checksum,        // a download did not match its published SHA-256
  DiskFull,        // a write found no space left
  FfmpegDownload,  // FFmpeg could not be downloaded (the machine's own would do)
  Stalled,         // a download stopped receiving data, or took too long, and was given up
  ToolStopped,     // macOS stopped a downloaded program again after its marks were cleared
  WrongHost,       // the machine or its system cannot run the app (Rosetta, too old a macOS)
  Certificate,     // the server's certificate was not trusted (an inspecting proxy, a bad clock)
  Proxy,           // the proxy refused the request or asked for credentials
};

struct Failure {
  FailureKind kind = FailureKind::Other;
  std::string text;                           // shown to the user as it is
  std::optional<std::uint64_t> bytes_needed;  // DiskFull: the size of what was written
};

/// A failure of kind Other with `text`.
Failure fail(std::string text);
/// "<context>: <system text>", of kind DiskFull when the system said there was no space left.
Failure fail_os(std::string_view context, const std::error_code& ec);
/// The same failure with "<context>: " in front of its text.
Failure with_context(std::string_view context, Failure failure);

/// For test output.
std::ostream& operator<<(std::ostream& out, const Failure& failure);

}  // namespace zefra::report
