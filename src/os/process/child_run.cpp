#include "os/process/child_run.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "common/fs_util.h"
#include "os/process/child_run_loop.h"

namespace zefra::os {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Without an exit descriptor the child is looked at this often.
constexpr milliseconds kExitTick{20};
// After a stop request, at most this much is still read (a writer that goes on must not keep
// the loop from ending).
constexpr std::size_t kDrainAfterStop = 4 * 1024 * 1024;

enum class Read { Data, Nothing, Closed };

// One read from `s`: its bytes go to the capture and the splitter; at the end of the stream
// (or a read error, which ends it where it stands) the last piece is handed on and the
// descriptor closed.
Read read_once(StreamReader& s, std::size_t* got_bytes = nullptr) {
  std::array<char, 16 * 1024> buf;
  ssize_t n;
  do {
    n = ::read(s.fd.get(), buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::Nothing;
  if (n <= 0) {
    s.splitter.finish(s.on_line);
    s.fd.reset();
    return Read::Closed;
  }
  const std::string_view bytes(buf.data(), static_cast<std::size_t>(n));
  if (s.captured.size() < s.capture_max) {
    s.captured.append(bytes.substr(0, s.capture_max - s.captured.size()));
  }
  if (s.on_line) s.splitter.feed(bytes, s.on_line);
  if (got_bytes) *got_bytes += bytes.size();
  return Read::Data;
}

// After a stop: reads what the streams hold now, without waiting for more.
void drain_ready(std::span<StreamReader> streams) {
  std::size_t total = 0;
  while (total < kDrainAfterStop) {
    std::vector<pollfd> fds;
    std::vector<StreamReader*> who;
    for (auto& s : streams) {
      if (s.fd) {
        fds.push_back(pollfd{s.fd.get(), POLLIN, 0});
        who.push_back(&s);
      }
    }
    if (fds.empty()) return;
    const int ready = ::poll(fds.data(), fds.size(), 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) (void)read_once(*who[i], &total);
    }
  }
}

int poll_timeout(Clock::time_point now, std::optional<Clock::time_point> until) {
  if (!until) return -1;
  if (*until <= now) return 0;
  // Rounded up, so a wake-up never comes just before the limit and spins.
  const auto left = std::chrono::ceil<milliseconds>(*until - now);
  return static_cast<int>(std::min<milliseconds::rep>(left.count(), 24 * 3600 * 1000));
}

}  // namespace

LoopEnd run_loop(std::span<StreamReader> streams, Process* child, int wake_fd,
                 const LoopLimits& limits, std::string& wait_error) {
  UniqueFd exit_watch = child ? open_exit_watch(child->pid()) : UniqueFd();
  bool ended = child == nullptr;
  auto last_output = Clock::now();
  std::vector<pollfd> fds;
  std::vector<StreamReader*> who;
  for (;;) {
    // Before anything else: a child that ended before its exit descriptor was opened, or
    // seen at the last tick.
    if (!ended && (!exit_watch || fds.empty())) {
      auto seen = child->has_ended();
      if (!seen) {
        wait_error = seen.error();
        return LoopEnd::WaitFailed;
      }
      ended = *seen;
    }
    const bool open_streams =
        std::any_of(streams.begin(), streams.end(), [](const auto& s) { return bool(s.fd); });
    if (ended && !open_streams) return LoopEnd::Done;

    const auto now = Clock::now();
    if (limits.deadline && now >= *limits.deadline) return LoopEnd::TimedOut;
    if (limits.inactivity && now - last_output >= *limits.inactivity) return LoopEnd::Silent;
    std::optional<Clock::time_point> wake_at = limits.deadline;
    if (limits.inactivity) {
      const auto silent_at = last_output + *limits.inactivity;
      wake_at = wake_at ? std::min(*wake_at, silent_at) : silent_at;
    }
    if (!ended && !exit_watch) wake_at = wake_at ? std::min(*wake_at, now + kExitTick) : now + kExitTick;

    fds.clear();
    who.clear();
    for (auto& s : streams) {
      if (s.fd) {
        fds.push_back(pollfd{s.fd.get(), POLLIN, 0});
        who.push_back(&s);
      }
    }
    const std::size_t exit_index = fds.size();
    if (!ended && exit_watch) fds.push_back(pollfd{exit_watch.get(), POLLIN, 0});
    const std::size_t wake_index = fds.size();
    if (wake_fd >= 0) fds.push_back(pollfd{wake_fd, POLLIN, 0});

    const int ready = ::poll(fds.data(), fds.size(), poll_timeout(now, wake_at));
    if (ready < 0 && errno != EINTR) {
      wait_error = os_error_text(errno);
      return LoopEnd::WaitFailed;
    }
    if (ready <= 0) {
      fds.clear();  // a tick: look at the child again
      continue;
    }
    for (std::size_t i = 0; i < who.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (read_once(*who[i]) == Read::Data) last_output = Clock::now();
    }
    if (wake_fd >= 0 && fds[wake_index].revents != 0) {
      drain_ready(streams);
      return LoopEnd::Stopped;
    }
    if (!ended && exit_watch && fds[exit_index].revents != 0) {
      auto seen = child->has_ended();
      if (!seen) {
        wait_error = seen.error();
        return LoopEnd::WaitFailed;
      }
      ended = *seen;
      if (ended) exit_watch.reset();
    }
  }
}

}  // namespace detail

namespace {

std::string millis_text(std::chrono::milliseconds d) {
  return std::to_string(d.count()) + " ms";
}

}  // namespace

std::expected<ChildRunResult, ChildRunError> run_child(const Command& command,
                                                       const ChildRunOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  auto child = spawn(command);
  if (!child) {
    return std::unexpected(
        ChildRunError{ChildRunFailure::NotStarted, start_failure_text(child.error()), {}, {}});
  }
  child->take_stdin().reset();  // a piped input ends at once: nobody writes to it
  std::array<detail::StreamReader, 2> streams{
      detail::StreamReader(child->take_stdout(), options.out.capture_max, options.out.on_line,
                           options.out.split),
      detail::StreamReader(child->take_stderr(), options.err.capture_max, options.err.on_line,
                           options.err.split)};
  detail::LoopLimits limits;
  if (options.deadline) limits.deadline = started + *options.deadline;
  limits.inactivity = options.inactivity;

  std::string wait_error;
  const detail::LoopEnd end = detail::run_loop(streams, &*child, -1, limits, wait_error);
  auto fail = [&](ChildRunFailure kind, std::string text) {
    // Whatever happened, the child and what it started are stopped and it is reaped.
    (void)child->kill();
    (void)child->wait(Leftovers::Kill);
    return std::unexpected(ChildRunError{kind, std::move(text), std::move(streams[0].captured),
                                         std::move(streams[1].captured)});
  };
  switch (end) {
    case detail::LoopEnd::Done:
      break;
    case detail::LoopEnd::TimedOut:
      return fail(ChildRunFailure::TimedOut, "the command did not finish within " +
                                                 millis_text(*options.deadline) + " and was stopped");
    case detail::LoopEnd::Silent:
      return fail(ChildRunFailure::Silent, "the command wrote nothing for " +
                                               millis_text(*options.inactivity) + " and was stopped");
    case detail::LoopEnd::Stopped:
    case detail::LoopEnd::WaitFailed:
      return fail(ChildRunFailure::NotWatched, "Failed waiting for command: " + wait_error);
  }
  auto status = child->wait(options.leftovers);
  if (!status) {
    return std::unexpected(ChildRunError{ChildRunFailure::NotWatched,
                                         "Failed waiting for command: " + status.error(),
                                         std::move(streams[0].captured),
                                         std::move(streams[1].captured)});
  }
  return ChildRunResult{*status, std::move(streams[0].captured), std::move(streams[1].captured)};
}

std::expected<ExitStatus, ChildRunError> wait_child(Process& child,
                                                    std::optional<std::chrono::milliseconds> deadline,
                                                    Leftovers leftovers) {
  if (auto seen = child.observed_status()) return *seen;
  detail::LoopLimits limits;
  if (deadline) limits.deadline = std::chrono::steady_clock::now() + *deadline;
  std::string wait_error;
  switch (detail::run_loop({}, &child, -1, limits, wait_error)) {
    case detail::LoopEnd::Done:
      break;
    case detail::LoopEnd::TimedOut:
      (void)child.kill();
      (void)child.wait(Leftovers::Kill);
      return std::unexpected(ChildRunError{ChildRunFailure::TimedOut,
                                           "the command did not finish within " +
                                               millis_text(*deadline) + " and was stopped",
                                           {}, {}});
    default:
      return std::unexpected(ChildRunError{ChildRunFailure::NotWatched,
                                           "Failed waiting for command: " + wait_error, {}, {}});
  }
  auto status = child.wait(leftovers);
  if (!status) {
    return std::unexpected(ChildRunError{ChildRunFailure::NotWatched,
                                         "Failed waiting for command: " + status.error(), {}, {}});
  }
  return *status;
}

void read_lines(UniqueFd stream, const LineSplitOptions& split, const LineSink& on_line) {
  if (!stream) return;
  std::array<detail::StreamReader, 1> streams{
      detail::StreamReader(std::move(stream), 0, on_line, split)};
  std::string ignored;
  (void)detail::run_loop(streams, nullptr, -1, {}, ignored);
}

}  // namespace zefra::os
