#pragma once
// What the user can do about a failed first launch: the failure is classified where its
// cause is known (curl's exit code, the checksum check, the system's ENOSPC) and the hint
// travels with the error event under the unchanged error text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zefra {

enum class FailureKind { Network, Checksum, DiskFull };

struct FailureHint {
  FailureKind kind;
  std::optional<std::uint64_t> bytes_needed;  // disk full: the size of what was written
};

/// Network trouble for curl's "could not resolve proxy/host", "could not connect",
/// time-out, TLS handshake, empty reply, send and receive errors; nothing for other codes.
std::optional<FailureKind> kind_for_curl_exit(int code);

/// From the error text alone: a checksum mismatch of verify_download, or the system's
/// "No space left on device".
std::optional<FailureKind> kind_for_error_text(std::string_view error);

/// Remembers for the calling thread that the failure reported with the text `error` is of
/// this kind. A few notes are kept, newest first.
void note_failure(std::string error, FailureHint hint);
/// Forgets the calling thread's notes (a later success has made them stale).
void clear_failure_notes();
/// The hint for an error about to be shown on the calling thread: the newest note whose text
/// is part of `error`, else what the text itself says. Forgets the thread's notes.
std::optional<FailureHint> failure_hint_for(std::string_view error);

/// The sentence shown under the error; names the proxy variables the downloads honour, and
/// for a full disk the data folder and the space needed when known.
std::string failure_hint_text(const FailureHint& hint,
                              const std::optional<std::filesystem::path>& data_dir);

/// "45.6 MB", "812 KB", "120 B": sizes in the page's units (powers of 1024).
std::string format_bytes(std::uint64_t bytes);

}  // namespace zefra
