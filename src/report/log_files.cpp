#include "report/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <system_error>

#include "report/redact.h"
#include "report/secret_redaction.h"

namespace zefra::report {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWriteChunk = 256 * 1024;
// How long the writer lets lines gather after the first one wakes it: a flood is written in
// a few large batches, not one wake-up and write per line on a machine short of cores.
constexpr std::chrono::milliseconds kGather{20};

std::string_view file_name(LogStream stream) {
  return stream == LogStream::Shell ? kShellLogName : kBackendLogName;
}

std::size_t index_of(LogStream stream) {
  return stream == LogStream::Shell ? 0 : 1;
}

// `text` cut to at most `max` bytes, never inside a UTF-8 sequence.
std::string_view cut_line(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

fs::path moved_path(const fs::path& current, int n) {
  return fs::path(current.string() + "." + std::to_string(n));
}

// "2026-01-31T12:34:56.789Z ": UTC, so lines of both files and of several machines compare.
// The writer thread's own cache of the second's text.
class Stamper {
 public:
  const std::string& stamp(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(since);
    // A flood stamps many lines within one millisecond: the same text again.
    if (whole.count() == milli_ && !out_.empty()) return out_;
    milli_ = whole.count();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto millis = whole - secs;
    if (secs.count() != second_ || head_.empty()) {
      second_ = secs.count();
      const std::time_t t = static_cast<std::time_t>(second_);
      std::tm tm{};
      ::gmtime_r(&t, &tm);
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
      head_ = buf;
    }
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03dZ ", static_cast<int>(millis.count()));
    out_ = head_;
    out_ += ms;
    return out_;
  }

 private:
  long long second_ = 0, milli_ = 0;
  std::string head_, out_;
};

}  // namespace

fs::path log_file_path(const fs::path& folder, LogStream stream) {
  return folder / file_name(stream);
}

// One rotating file, used by the writer thread alone.
struct LogFiles::Target {
  Target(fs::path file, const LogLimits& limits) : path(std::move(file)), limits(limits) {}
  ~Target() {
    write_out();
    if (fd >= 0) ::close(fd);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  void open_file(bool truncate) {
    if (fd >= 0) ::close(fd);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0),
                0600);
    size = 0;
    struct stat st{};
    if (fd >= 0 && ::fstat(fd, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  }

  void add(std::string_view stamp, std::string_view text) {
    const std::uint64_t line = stamp.size() + text.size() + 1;
    if (size + pending.size() > 0 && size + pending.size() + line > limits.max_file_bytes) {
      write_out();
      rotate();
    }
    pending.append(stamp);
    pending.append(text);
    pending.push_back('\n');
    if (pending.size() >= kWriteChunk) write_out();
  }

  void write_out() {
    if (pending.empty()) return;
    if (fd < 0) open_file(false);
    std::size_t done = 0;
    while (fd >= 0 && done < pending.size()) {
      const ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A full or failing disk: these lines are lost; the next batch tries again.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    size += done;
    pending.clear();
  }

  void rotate() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    std::error_code ec;
    if (limits.kept_files > 0) {
      for (int n = limits.kept_files - 1; n >= 1; --n) {
        fs::rename(moved_path(path, n), moved_path(path, n + 1), ec);
      }
      fs::rename(path, moved_path(path, 1), ec);
    }
    open_file(true);
  }

  fs::path path;
  const LogLimits& limits;
  int fd = -1;
  std::uint64_t size = 0;
  std::string pending;
};

LogFiles::LogFiles(LogLimits limits) : limits_(limits) {}

LogFiles::~LogFiles() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::expected<void, std::string> LogFiles::open(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return std::unexpected("cannot make the log folder " + folder.string() + ": " + ec.message());
  }
  std::lock_guard lock(mutex_);
  if (opened_) return std::unexpected(std::string("the log files are open already"));
  try {
    thread_ = std::thread([this, folder] { run(folder); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start the log writer: ") + e.what());
  }
  opened_ = true;
  return {};
}

void LogFiles::write(LogStream stream, std::string_view line) {
  const auto now = std::chrono::system_clock::now();
  const std::string_view text = cut_line(line, limits_.max_line_bytes);
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (queued_bytes_ + text.size() > limits_.max_queued_bytes) {
      ++lost_[index_of(stream)];
    } else {
      queue_.push_back(Entry{stream, now, std::string(text)});
      queued_bytes_ += text.size() + sizeof(Entry);
      ++queued_total_;
    }
    wake = writer_waiting_;
    writer_waiting_ = false;
  }
  if (wake) wake_.notify_one();
}

void LogFiles::flush() {
  std::unique_lock lock(mutex_);
  if (!opened_) return;
  const std::uint64_t target = queued_total_;
  ++flushes_;
  writer_waiting_ = false;
  wake_.notify_all();
  drained_.wait(lock, [&] { return written_total_ >= target || !thread_.joinable(); });
  --flushes_;
}

void LogFiles::run(fs::path folder) {
  Target shell(log_file_path(folder, LogStream::Shell), limits_);
  Target backend(log_file_path(folder, LogStream::Backend), limits_);
  Target* targets[2] = {&shell, &backend};
  Stamper stamper;
  std::vector<Entry> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queue_.empty() && lost_[0] == 0 && lost_[1] == 0 && !stopping_) {
      writer_waiting_ = true;
      wake_.wait(lock);
    }
    writer_waiting_ = false;
    if (!stopping_ && flushes_ == 0) {
      wake_.wait_for(lock, kGather, [&] { return stopping_ || flushes_ > 0; });
    }
    if (queue_.empty() && lost_[0] == 0 && lost_[1] == 0 && stopping_) break;
    batch.swap(queue_);
    queued_bytes_ = 0;
    const std::uint64_t lost[2] = {lost_[0], lost_[1]};
    lost_[0] = lost_[1] = 0;
    lock.unlock();

    for (const Entry& e : batch) {
      const std::string& stamp = stamper.stamp(e.time);
      Target& target = *targets[index_of(e.stream)];
      // Only a line with an '@' can carry credentials; most have none and are not copied.
      const bool credentials = e.text.find('@') != std::string::npos;
      if (!credentials && !holds_secret(e.text)) {
        target.add(stamp, e.text);
      } else {
        target.add(stamp, redact_secrets(credentials ? redact_credentials(e.text) : e.text));
      }
    }
    // Lines counted as lost came after everything that was queued.
    for (std::size_t i = 0; i < 2; ++i) {
      if (lost[i] == 0) continue;
      targets[i]->add(stamper.stamp(std::chrono::system_clock::now()),
                      std::to_string(lost[i]) +
                          " lines lost: they came faster than the log file could take them.");
    }
    shell.write_out();
    backend.write_out();

    const std::size_t handled = batch.size();
    batch.clear();
    lock.lock();
    written_total_ += handled;
    drained_.notify_all();
  }
}

std::expected<std::vector<std::string>, std::string> last_log_lines(const fs::path& folder,
                                                                    LogStream stream,
                                                                    std::size_t count) {
  const fs::path current = log_file_path(folder, stream);
  std::deque<std::string> lines;
  for (int n = 0; lines.size() < count; ++n) {
    const fs::path file = n == 0 ? current : moved_path(current, n);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      if (n == 0) return std::unexpected("cannot read " + file.string());
      break;
    }
    std::vector<std::string> these;
    for (std::string line; std::getline(in, line);) these.push_back(std::move(line));
    for (auto it = these.rbegin(); it != these.rend() && lines.size() < count; ++it) {
      lines.push_front(std::move(*it));
    }
  }
  return std::vector<std::string>(lines.begin(), lines.end());
}

}  // namespace zefra::report
