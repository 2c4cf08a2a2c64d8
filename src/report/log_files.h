#pragma once
// The log files in the data folder's "logs" folder: shell.log (every boot event and the
// shell's own messages) and backend.log (the backend's output, every line). Callers hand a
// line over and go on: one writer thread of this object's own stamps nothing, formats and
// writes; a caller never waits for the disk. Each file is rotated by size (name.1 .. name.N
// kept), so the folder stays bounded however long the program runs.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zefra::report {

inline constexpr std::string_view kLogsDir = "logs";
inline constexpr std::string_view kShellLogName = "shell.log";
inline constexpr std::string_view kBackendLogName = "backend.log";

enum class LogStream { Shell, Backend };

struct LogLimits {
  /// A file that would grow past this is moved to name.1 first (a single longer line still
  /// goes in whole).
  std::uint64_t max_file_bytes = std::uint64_t{5} << 20;
  /// How many moved files are kept: name.1 (the newest) .. name.N.
  int kept_files = 3;
  /// A line longer than this is cut (the shell passes the cap the backend's lines have).
  std::size_t max_line_bytes = 64 * 1024;
  /// What the queue may hold before new lines are counted as lost instead of queued.
  std::size_t max_queued_bytes = std::size_t{64} << 20;
};

class LogFiles {
 public:
  explicit LogFiles(LogLimits limits = {});
  /// Writes what is still queued, then stops the writer thread.
  ~LogFiles();
  LogFiles(const LogFiles&) = delete;
  LogFiles& operator=(const LogFiles&) = delete;

  /// Starts writing into `folder` (made when missing); lines written before are kept and go
  /// in first. Once only: a second call is an error. Error also when the folder cannot be
  /// made or the thread cannot start; the lines then stay unwritten. Any thread.
  std::expected<void, std::string> open(const std::filesystem::path& folder);

  /// Queues `line` for `stream`, stamped with the time now. Never waits for the disk: when
  /// the queue is full the line is counted as lost, and the file says how many were lost
  /// before its next line. Credentials in addresses are masked on the way. Any thread.
  void write(LogStream stream, std::string_view line);

  /// Waits until every line queued before the call is written (or nothing can be: not
  /// opened, or a file that cannot be written). Any thread but the writer's.
  void flush();

 private:
  struct Entry {
    LogStream stream;
    std::chrono::system_clock::time_point time;
    std::string text;
  };
  struct Target;

  void run(std::filesystem::path folder);

  const LogLimits limits_;
  std::mutex mutex_;
  std::condition_variable wake_, drained_;
  std::vector<Entry> queue_;
  std::size_t queued_bytes_ = 0;
  std::uint64_t lost_[2] = {0, 0};
  std::uint64_t queued_total_ = 0, written_total_ = 0;  // lines taken in / handled
  bool writer_waiting_ = false;
  int flushes_ = 0;  // callers of flush() waiting: the writer does not gather for them
  bool stopping_ = false;
  bool opened_ = false;
  std::thread thread_;
};

/// The path of `stream`'s current file in `folder`.
std::filesystem::path log_file_path(const std::filesystem::path& folder, LogStream stream);

/// The last `count` lines of `stream` in `folder`, oldest first, read across the current
/// file and the moved ones. An error when not even the current file can be read.
std::expected<std::vector<std::string>, std::string> last_log_lines(
    const std::filesystem::path& folder, LogStream stream, std::size_t count);

}  // namespace zefra::report
