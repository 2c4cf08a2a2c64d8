#include "shell/failure_hint.h"

#include <cstdio>
#include <deque>

namespace zefra {
namespace {

struct Note {
  std::string error;
  FailureHint hint;
};

// Notes are made and read on the thread that runs a boot (provisioning blocks it), so
// a note never crosses threads. A handful is enough: only the latest failure matters.
constexpr std::size_t kMaxNotes = 8;
thread_local std::deque<Note> t_notes;

}  // namespace

std::optional<FailureKind> kind_for_curl_exit(int code) {
  switch (code) {
    case 5:   // could not resolve proxy
    case 6:   // could not resolve host
    case 7:   // failed to connect
    case 28:  // operation timed out
    case 35:  // TLS connect error
    case 52:  // empty reply from server
    case 55:  // failure sending network data
    case 56:  // failure receiving network data
      return FailureKind::Network;
    default:
      return std::nullopt;
  }
}

std::optional<FailureKind> kind_for_error_text(std::string_view error) {
  if (error.find("No space left on device") != std::string_view::npos) {
    return FailureKind::DiskFull;
  }
  if (error.find("Checksum verification failed for ") != std::string_view::npos &&
      error.find(": expected SHA-256 ") != std::string_view::npos) {
    return FailureKind::Checksum;
  }
  return std::nullopt;
}

void note_failure(std::string error, FailureHint hint) {
  t_notes.push_front(Note{std::move(error), hint});
  if (t_notes.size() > kMaxNotes) t_notes.pop_back();
}

void clear_failure_notes() {
  t_notes.clear();
}

std::optional<FailureHint> failure_hint_for(std::string_view error) {
  std::optional<FailureHint> found;
  for (const auto& note : t_notes) {
    if (!note.error.empty() && error.find(note.error) != std::string_view::npos) {
      found = note.hint;
      break;
    }
  }
  t_notes.clear();
  if (found) return found;
  if (auto kind = kind_for_error_text(error)) return FailureHint{*kind, std::nullopt};
  return std::nullopt;
}

std::string format_bytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (v >= 1024 && unit + 1 < std::size(kUnits)) {
    v /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, v < 100 ? "%.1f %s" : "%.0f %s", v, kUnits[unit]);
  return text;
}

std::string failure_hint_text(const FailureHint& hint,
                              const std::optional<std::filesystem::path>& data_dir) {
  switch (hint.kind) {
    case FailureKind::Network:
      return "The download server could not be reached. Check the internet connection; behind "
             "a proxy, start the app with HTTPS_PROXY, HTTP_PROXY, ALL_PROXY or NO_PROXY set "
             "(see the README), then retry.";
    case FailureKind::Checksum:
      return "The download was altered or cut short on the way (a proxy or a broken "
             "connection). Retry; if it keeps failing, check the proxy.";
    case FailureKind::DiskFull: {
      std::string text = "The disk is full. Free space on the drive that holds the data folder";
      if (data_dir) text += " (" + data_dir->string() + ")";
      if (hint.bytes_needed) text += "; about " + format_bytes(*hint.bytes_needed) + " is needed";
      return text + ", then retry.";
    }
  }
  return {};
}

}  // namespace zefra
