#include "provision/run_logged.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "common/fs_util.h"
#include "common/text.h"

namespace zefra {
namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;

// Pushes one finished line. Bytes that are not UTF-8 (a package name in a legacy encoding)
// are shown as U+FFFD: the stream goes on, because a reader that stopped would leave the
// command to die of SIGPIPE or block on a full pipe.
void forward_one(const report::Reporter& report, std::string& line, const LineForwarding& how) {
  if (how.after_line) how.after_line();
  const std::string text = to_utf8_lossy(line);
  const std::string_view trimmed = trim_unicode(text);
  if (!trimmed.empty()) {
    if (how.droppable) {
      report.log_droppable(trimmed);
    } else {
      report.log(trimmed);
    }
  }
  line.clear();
}

// A reader that dies must not take the process with it: its failure only ends that stream.
std::thread start_reader(const report::Reporter& report, platform::UniqueFd fd,
                         OutputFilter filter = {}) {
  return std::thread([&report, fd = std::move(fd), filter = std::move(filter)]() mutable {
    try {
      LineForwarding how;
      how.filter = std::move(filter);
      forward_lines(report, std::move(fd), std::move(how));
    } catch (...) {
    }
  });
}

}  // namespace

void forward_lines(const report::Reporter& report, platform::UniqueFd stream,
                   LineForwarding how) {
  if (!stream) return;
  std::string buffer(kReadBuffer, '\0');
  std::string line;
  // A carriage return that ended a read: whether it is a piece's end or part of a CR LF is
  // known only with the next byte.
  bool pending_cr = false;
  auto finish = [&]() {
    if (how.filter) line = how.filter(line);
    forward_one(report, line, how);
  };
  const std::string_view ends = how.filter ? std::string_view("\r\n") : std::string_view("\n");
  for (;;) {
    const ssize_t n = ::read(stream.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // a read error ends the stream where it stands
    if (n == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    if (pending_cr) {
      pending_cr = false;
      if (chunk.front() == '\n') chunk.remove_prefix(1);
      finish();
    }
    while (!chunk.empty()) {
      const std::size_t end = chunk.find_first_of(ends);
      if (end == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      line.append(chunk.substr(0, end));
      const char c = chunk[end];
      chunk.remove_prefix(end + 1);
      if (c == '\r') {
        if (chunk.empty()) {
          pending_cr = true;
          break;
        }
        if (chunk.front() == '\n') chunk.remove_prefix(1);
      } else if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      finish();
    }
  }
  // Text after the last line feed is a line of its own.
  if (pending_cr || !line.empty()) finish();
}

std::expected<void, std::string> run_logged(const report::Reporter& report,
                                            platform::Command command) {
  return run_logged(report, std::move(command), OutputFilter{});
}

std::expected<void, std::string> run_logged(const report::Reporter& report,
                                            platform::Command command, OutputFilter stderr_filter) {
  command.stdout_mode = platform::Stdio::Piped;
  command.stderr_mode = platform::Stdio::Piped;
  auto child = platform::spawn(command);
  if (!child) return std::unexpected("Failed to start command: " + child.error());

  platform::UniqueFd out = child->take_stdout();
  platform::UniqueFd err = child->take_stderr();

  // Without both readers the child could block on a full pipe forever, so a reader that
  // cannot be created ends the command instead of leaving it hanging.
  std::thread reader_out, reader_err;
  try {
    reader_out = start_reader(report, std::move(out));
    reader_err = start_reader(report, std::move(err), std::move(stderr_filter));
  } catch (const std::system_error& e) {
    (void)child->kill();
    (void)child->wait();
    if (reader_out.joinable()) reader_out.join();
    return std::unexpected("Failed to start output reader: " + os_error_text(e.code()));
  }

  auto status = child->wait();
  if (!status) {
    reader_out.detach();
    reader_err.detach();
    return std::unexpected("Failed waiting for command: " + status.error());
  }
  reader_out.join();
  reader_err.join();
  if (!status->success())
    return std::unexpected("Command exited with status " + status->to_string());
  return {};
}

}  // namespace zefra
