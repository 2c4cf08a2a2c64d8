#pragma once
// The record of a running backend, kept in the data folder for as long as the backend runs:
// if the shell dies without stopping it (and the lifeline could not either), the next shell
// finds the record and stops the backend before it starts anything of its own.
//
// One file per backend, "<data>/backend-records/<pid>.json":
//   {"pid": 123, "start_time": "...", "command_line": [...],
//    "shell_pid": 100, "shell_start_time": "...",
//    "descendants": [{"pid": 130, "start_time": "..."}, ...]}
// A backend is stopped only when pid, start time and command line all still match, a
// descendant only when pid and start time do, so a pid reused by an unrelated program is never
// signalled. A record whose writing shell still runs (the same pid and start time) belongs to
// that shell and is left alone, whoever holds the instance lock now. Records written before
// the shell fields existed (or the descendants) are read as before: the backend alone.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefra {

inline constexpr std::string_view kBackendRecordDir = "backend-records";

/// How often a running backend's descendants are looked for (see backend/descendant_watch.h).
/// Each look reads every process's status, so it is the shell's main cost while idle: once a
/// second tripled the idle CPU the benchmark measures. A job that escapes and ends within one
/// interval is still ended at exit (the shell adopts it); only a shell that is itself killed
/// leaves it to the next launch, which then does not know it.
inline constexpr std::chrono::milliseconds kDescendantLookEvery{5000};

class DescendantWatch;

/// The record file of a running backend, with the watch that keeps its list of descendants;
/// stops the watch, then removes the file, on destruction. Move-only.
class BackendRecord {
 public:
  BackendRecord() noexcept;
  explicit BackendRecord(std::filesystem::path file);
  BackendRecord(std::filesystem::path file, std::unique_ptr<DescendantWatch> watch);
  BackendRecord(BackendRecord&& o) noexcept;
  BackendRecord& operator=(BackendRecord&& o) noexcept;
  BackendRecord(const BackendRecord&) = delete;
  BackendRecord& operator=(const BackendRecord&) = delete;
  ~BackendRecord();

  const std::filesystem::path& file() const { return file_; }

 private:
  void remove() noexcept;
  std::filesystem::path file_;
  std::unique_ptr<DescendantWatch> watch_;
};

/// Writes the record of the running child `pid` (start time and command line as the system
/// reports them now, and this shell's pid and start time) under `data_dir`, atomically (a
/// temporary file renamed into place), and starts watching for its descendants every
/// `look_every`.
std::expected<BackendRecord, std::string> write_backend_record(
    const std::filesystem::path& data_dir, pid_t pid,
    std::chrono::milliseconds look_every = kDescendantLookEvery);

/// Replaces the record file `file` with `record`, atomically. Any thread.
std::expected<void, std::string> store_backend_record(const std::filesystem::path& file,
                                                      const nlohmann::json& record);

/// Start of a boot run: for each record whose writing shell has ended, stops (through a
/// pinned handle, see os/process/pinned_process.h) the process group of a live process that matches it in
/// pid, start time and command line and every recorded descendant that still matches, waits a
/// few seconds at most for each, then removes the record. Records of a shell that still runs,
/// this one included, are left alone. Returns one log line per process signalled, saying
/// whether it ended.
std::vector<std::string> stop_stale_backends(const std::filesystem::path& data_dir);

}  // namespace zefra
