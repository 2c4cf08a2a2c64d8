#pragma once
// The record of a running backend, kept in the data folder for as long as the backend runs:
// if the shell dies without stopping it (and the lifeline could not either), the next shell
// finds the record and stops the backend before it starts anything of its own.
//
// One file per backend, "<data>/backend-records/<pid>.json":
//   {"pid": 123, "start_time": "...", "command_line": [...],
//    "shell_pid": 100, "shell_start_time": "..."}
// A process is stopped only when pid, start time and command line all still match, so a pid
// reused by an unrelated program is never signalled.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefra {

inline constexpr std::string_view kBackendRecordDir = "backend-records";

/// The record file of a running backend; removes it on destruction. Move-only.
class BackendRecord {
 public:
  BackendRecord() = default;
  explicit BackendRecord(std::filesystem::path file) : file_(std::move(file)) {}
  BackendRecord(BackendRecord&& o) noexcept : file_(std::exchange(o.file_, {})) {}
  BackendRecord& operator=(BackendRecord&& o) noexcept;
  BackendRecord(const BackendRecord&) = delete;
  BackendRecord& operator=(const BackendRecord&) = delete;
  ~BackendRecord() { remove(); }

  const std::filesystem::path& file() const { return file_; }

 private:
  void remove() noexcept;
  std::filesystem::path file_;
};

/// Writes the record of the running child `pid` (start time and command line as the system
/// reports them now) under `data_dir`, atomically (a temporary file renamed into place).
std::expected<BackendRecord, std::string> write_backend_record(
    const std::filesystem::path& data_dir, pid_t pid);

/// Start of a boot run: for each record left by another shell, stops the process group of a
/// live process that matches it in pid, start time and command line (and waits, briefly,
/// for it to go), then removes the record. Records of this shell are left alone. Returns
/// one log line per backend stopped.
std::vector<std::string> stop_stale_backends(const std::filesystem::path& data_dir);

}  // namespace zefra
