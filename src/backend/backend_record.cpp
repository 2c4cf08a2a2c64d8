#include "backend/backend_record.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "backend/descendant_watch.h"
#include "common/fs_util.h"
#include "os/private_folder.h"
#include "os/process/pinned_process.h"
#include "os/process/process_info.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// How long a stale process may take to end after SIGKILL before the log says it still runs.
constexpr auto kGoneTimeout = std::chrono::seconds(3);
constexpr auto kGoneTimeoutText = "3 s";

struct Identity {
  pid_t pid;
  std::string start_time;
  std::vector<std::string> command_line;
};

std::optional<Identity> identity_of(pid_t pid) {
  auto start = os::process_start_time(pid);
  auto args = os::process_command_line(pid);
  if (!start || !args) return std::nullopt;
  return Identity{pid, std::move(*start), std::move(*args)};
}

std::optional<Identity> parse_identity(const nlohmann::json& j, const char* pid_key,
                                       const char* start_key) {
  if (!j.is_object() || !j.contains(pid_key) || !j[pid_key].is_number_integer() ||
      !j.contains(start_key) || !j[start_key].is_string()) {
    return std::nullopt;
  }
  // Read at full width and refused when out of range: cut to pid_t, 4294967298 would name
  // pid 2.
  const auto& pid = j[pid_key];
  const bool in_range = pid.is_number_unsigned()
                            ? pid.get<std::uint64_t>() <= std::numeric_limits<pid_t>::max()
                            : pid.get<std::int64_t>() <= std::numeric_limits<pid_t>::max();
  if (!in_range || pid.get<std::int64_t>() <= 1) return std::nullopt;
  return Identity{static_cast<pid_t>(pid.get<std::int64_t>()), j[start_key].get<std::string>(),
                  {}};
}

bool is_this_shell(const Identity& shell) {
  if (shell.pid != ::getpid()) return false;
  // When our own start time cannot be read (no descriptor left, say), a record naming our
  // pid is taken for ours: stopping our own backend would be the worse mistake.
  const auto own_start = os::process_start_time(::getpid());
  return !own_start || shell.start_time == *own_start;
}

// The shell that wrote a record still runs: the record (and its backend) is that shell's.
bool writer_alive(const Identity& shell) {
  if (shell.pid == ::getpid()) return is_this_shell(shell);
  const auto start = os::process_start_time(shell.pid);
  if (!start) return false;
  // A writer that could not read its own start time: a live process with its pid is taken
  // for it, since stopping a running instance's backend is the worse mistake.
  return shell.start_time.empty() || *start == shell.start_time;
}

std::string stale_text(const char* what, pid_t pid) {
  return std::string(what) + " left running by an earlier session (pid " + std::to_string(pid) +
         ")";
}

std::string outcome_line(const char* what, pid_t pid, os::EndOutcome outcome,
                         const std::string& error = {}) {
  switch (outcome) {
    case os::EndOutcome::Ended:
      return "Stopped " + stale_text(what, pid) + ".";
    case os::EndOutcome::StillRuns:
      return "Sent SIGKILL to " + stale_text(what, pid) + ", but it still runs after " +
             kGoneTimeoutText + ".";
    case os::EndOutcome::Unsignalled:
      return "Could not stop " + stale_text(what, pid) +
             (error.empty() ? std::string(".") : ": " + error + ".");
    case os::EndOutcome::NotThere:
      break;
  }
  return {};
}

// The backend was started as the leader of its own group; its jobs in the group go with it.
// Pinned first and checked in full (start time and command line), so neither the group signal
// nor the one to the leader can reach a process that merely reuses the pid.
std::optional<std::string> stop_backend(const Identity& backend) {
  auto pinned = os::pin_process(backend.pid, backend.start_time);
  if (!pinned) {
    if (pinned.error() != os::PinError::Unusable) return std::nullopt;
    return outcome_line("a backend", backend.pid, os::EndOutcome::Unsignalled,
                        "no process handle");
  }
  if (os::process_command_line(backend.pid) != backend.command_line) return std::nullopt;
  // The pinned leader has not ended (it would not be pinned otherwise, nor have a command
  // line), so its group id is still its own.
  if (::getpgid(backend.pid) == backend.pid) (void)::kill(-backend.pid, SIGKILL);
  if (auto sent = os::signal_pinned(*pinned, SIGKILL);
      !sent && !os::wait_pinned_end(*pinned, std::chrono::milliseconds(0))) {
    return outcome_line("a backend", backend.pid, os::EndOutcome::Unsignalled,
                        sent.error());
  }
  const bool ended = os::wait_pinned_end(
      *pinned, std::chrono::duration_cast<std::chrono::milliseconds>(kGoneTimeout));
  return outcome_line("a backend", backend.pid,
                      ended ? os::EndOutcome::Ended : os::EndOutcome::StillRuns);
}

std::vector<Identity> recorded_descendants(const nlohmann::json& j) {
  std::vector<Identity> out;
  if (!j.is_object() || !j.contains("descendants") || !j["descendants"].is_array()) return out;
  for (const auto& d : j["descendants"]) {
    if (auto id = parse_identity(d, "pid", "start_time")) out.push_back(std::move(*id));
  }
  return out;
}

}  // namespace

BackendRecord::BackendRecord() noexcept = default;

BackendRecord::BackendRecord(fs::path file) : file_(std::move(file)) {}

BackendRecord::BackendRecord(fs::path file, std::unique_ptr<DescendantWatch> watch)
    : file_(std::move(file)), watch_(std::move(watch)) {}

BackendRecord::BackendRecord(BackendRecord&& o) noexcept
    : file_(std::exchange(o.file_, {})), watch_(std::move(o.watch_)) {}

BackendRecord::~BackendRecord() { remove(); }

BackendRecord& BackendRecord::operator=(BackendRecord&& o) noexcept {
  if (this != &o) {
    remove();
    file_ = std::exchange(o.file_, {});
    watch_ = std::move(o.watch_);
  }
  return *this;
}

void BackendRecord::remove() noexcept {
  // The watch first: it must not write the file again once it is gone.
  watch_.reset();
  if (file_.empty()) return;
  std::error_code ec;
  fs::remove(file_, ec);
  file_.clear();
}

std::expected<void, std::string> store_backend_record(const fs::path& file,
                                                      const nlohmann::json& record) {
  fs::path tmp = file;
  tmp += ".tmp";
  auto written =
      write_file(tmp, record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!written) return std::unexpected(written.error());
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) {
    std::error_code rm_ec;
    fs::remove(tmp, rm_ec);
    return std::unexpected("cannot write " + file.string() + ": " + os_error_text(ec));
  }
  return {};
}

std::expected<BackendRecord, std::string> write_backend_record(
    const fs::path& data_dir, pid_t pid, std::chrono::milliseconds look_every) {
  // The spawn returns while the new program is still being set up: its argument vector
  // shows up a moment later.
  std::optional<Identity> backend;
  for (int attempt = 0; attempt < 200 && !backend; ++attempt) {
    backend = identity_of(pid);
    if (!backend) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!backend) return std::unexpected("the backend (pid " + std::to_string(pid) + ") has gone");
  auto shell_start = os::process_start_time(::getpid());
  nlohmann::json j;
  j["pid"] = pid;
  j["start_time"] = backend->start_time;
  j["command_line"] = backend->command_line;
  j["shell_pid"] = ::getpid();
  j["shell_start_time"] = shell_start.value_or("");

  const fs::path dir = data_dir / kBackendRecordDir;
  if (auto made = os::ensure_private_folder(dir); !made) return std::unexpected(made.error());
  const fs::path file = dir / (std::to_string(pid) + ".json");
  if (auto stored = store_backend_record(file, j); !stored) {
    return std::unexpected(stored.error());
  }
  return BackendRecord(file, std::make_unique<DescendantWatch>(file, std::move(j), pid, look_every));
}

std::vector<std::string> stop_stale_backends(const fs::path& data_dir) {
  std::vector<std::string> log;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data_dir / kBackendRecordDir, ec)) {
    const fs::path file = entry.path();
    if (file.extension() != ".json") continue;
    auto text = read_file(file);
    if (!text) continue;
    const auto j = nlohmann::json::parse(*text, nullptr, false);
    auto backend = parse_identity(j, "pid", "start_time");
    auto shell = parse_identity(j, "shell_pid", "shell_start_time");
    // Its shell still runs (this one, or another instance whose lock file was removed): the
    // backend is in use, and the record ends with it.
    if (shell && writer_alive(*shell)) continue;
    std::optional<pid_t> stopped_group;
    if (backend && j.contains("command_line") && j["command_line"].is_array()) {
      for (const auto& arg : j["command_line"]) {
        if (arg.is_string()) backend->command_line.push_back(arg.get<std::string>());
      }
      if (auto line = stop_backend(*backend)) {
        log.push_back(std::move(*line));
        stopped_group = backend->pid;
      }
    }
    // Jobs that left the backend's group outlive it: each is ended on its own. Those still in
    // the group had their SIGKILL with it.
    for (const auto& d : recorded_descendants(j)) {
      if (stopped_group && ::getpgid(d.pid) == *stopped_group) continue;
      const auto outcome = os::end_process(
          d.pid, d.start_time, std::chrono::milliseconds(0),
          std::chrono::duration_cast<std::chrono::milliseconds>(kGoneTimeout));
      if (outcome != os::EndOutcome::NotThere) {
        log.push_back(outcome_line("a backend's job", d.pid, outcome));
      }
    }
    std::error_code rm_ec;
    fs::remove(file, rm_ec);
  }
  return log;
}

}  // namespace zefra
