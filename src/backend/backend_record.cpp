#include "backend/backend_record.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "common/fs_util.h"
#include "platform/process_info.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// A stopped process can take a moment to disappear (its new parent reaps it).
constexpr auto kGoneTimeout = std::chrono::seconds(3);
constexpr auto kGonePoll = std::chrono::milliseconds(10);

struct Identity {
  pid_t pid;
  std::string start_time;
  std::vector<std::string> command_line;
};

std::optional<Identity> identity_of(pid_t pid) {
  auto start = platform::process_start_time(pid);
  auto args = platform::process_command_line(pid);
  if (!start || !args) return std::nullopt;
  return Identity{pid, std::move(*start), std::move(*args)};
}

bool still_matches(const Identity& recorded) {
  auto now = identity_of(recorded.pid);
  return now && now->start_time == recorded.start_time &&
         now->command_line == recorded.command_line;
}

std::optional<Identity> parse_identity(const nlohmann::json& j, const char* pid_key,
                                       const char* start_key) {
  if (!j.is_object() || !j.contains(pid_key) || !j[pid_key].is_number_integer() ||
      !j.contains(start_key) || !j[start_key].is_string()) {
    return std::nullopt;
  }
  Identity id{j[pid_key].get<pid_t>(), j[start_key].get<std::string>(), {}};
  if (id.pid <= 1) return std::nullopt;
  return id;
}

bool is_this_shell(const Identity& shell) {
  if (shell.pid != ::getpid()) return false;
  // When our own start time cannot be read (no descriptor left, say), a record naming our
  // pid is taken for ours: stopping our own backend would be the worse mistake.
  const auto own_start = platform::process_start_time(::getpid());
  return !own_start || shell.start_time == *own_start;
}

void stop_and_wait_gone(const Identity& backend) {
  // The backend was started as the leader of its own group; its children went with it.
  if (::getpgid(backend.pid) == backend.pid) {
    (void)::kill(-backend.pid, SIGKILL);
  } else {
    (void)::kill(backend.pid, SIGKILL);
  }
  const auto deadline = std::chrono::steady_clock::now() + kGoneTimeout;
  while (std::chrono::steady_clock::now() < deadline && still_matches(backend)) {
    std::this_thread::sleep_for(kGonePoll);
  }
}

}  // namespace

BackendRecord& BackendRecord::operator=(BackendRecord&& o) noexcept {
  if (this != &o) {
    remove();
    file_ = std::exchange(o.file_, {});
  }
  return *this;
}

void BackendRecord::remove() noexcept {
  if (file_.empty()) return;
  std::error_code ec;
  fs::remove(file_, ec);
  file_.clear();
}

std::expected<BackendRecord, std::string> write_backend_record(const fs::path& data_dir,
                                                               pid_t pid) {
  // The spawn returns while the new program is still being set up: its argument vector
  // shows up a moment later.
  std::optional<Identity> backend;
  for (int attempt = 0; attempt < 200 && !backend; ++attempt) {
    backend = identity_of(pid);
    if (!backend) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!backend) return std::unexpected("the backend (pid " + std::to_string(pid) + ") has gone");
  auto shell_start = platform::process_start_time(::getpid());
  nlohmann::json j;
  j["pid"] = pid;
  j["start_time"] = backend->start_time;
  j["command_line"] = backend->command_line;
  j["shell_pid"] = ::getpid();
  j["shell_start_time"] = shell_start.value_or("");

  const fs::path dir = data_dir / kBackendRecordDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create " + dir.string() + ": " + os_error_text(ec));
  const fs::path file = dir / (std::to_string(pid) + ".json");
  const fs::path tmp = dir / (std::to_string(pid) + ".json.tmp");
  auto written = write_file(tmp, j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!written) return std::unexpected(written.error());
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::unexpected("cannot write " + file.string() + ": " + os_error_text(ec));
  }
  return BackendRecord(file);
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
    if (shell && is_this_shell(*shell)) continue;  // ours: it ends with its slot
    if (backend && j.contains("command_line") && j["command_line"].is_array()) {
      for (const auto& arg : j["command_line"]) {
        if (arg.is_string()) backend->command_line.push_back(arg.get<std::string>());
      }
      if (still_matches(*backend)) {
        stop_and_wait_gone(*backend);
        log.push_back("Stopped a backend left running by an earlier session (pid " +
                      std::to_string(backend->pid) + ").");
      }
    }
    std::error_code rm_ec;
    fs::remove(file, rm_ec);
  }
  return log;
}

}  // namespace zefra
