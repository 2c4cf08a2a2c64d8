#include "backend/backend_launch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "common/fs_util.h"
#include "common/pycache_prefix.h"
#include "common/settings.h"
#include "os/posix_calls.h"
#include "os/process/child_run_pump.h"

namespace zefra {

namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

os::Command backend_command(const std::filesystem::path& program,
                                  const std::filesystem::path& studio_dir,
                                  const std::filesystem::path& data_dir,
                                  const std::optional<std::filesystem::path>& ffmpeg_dir,
                                  std::uint16_t port, const EnvPairs& network_env) {
  os::Command command;
  command.program = program.string();
  command.args = {"-m",
                  "uvicorn",
                  "backend.server:app",
                  "--host",
                  std::string(settings::kLoopbackHost),
                  "--port",
                  std::to_string(port)};
  command.cwd = studio_dir;
  command.env_set = backend_environment(os::kHostOs, studio_dir, data_dir, ffmpeg_dir);
  command.env_set.insert(command.env_set.end(), network_env.begin(), network_env.end());
  // Never the shell's terminal: the backend runs in a background group of it and would stop
  // (SIGTTIN) on reading it.
  command.stdin_mode = os::Stdio::Null;
  command.stdout_mode = os::Stdio::Null;
  command.stderr_mode = os::Stdio::Piped;
  return command;
}

// The backend's error output as log lines: trimmed, invalid UTF-8 shown as U+FFFD, empty
// lines left out, and dropped under a flood rather than holding the backend up. Every line
// read rings `bell`. Runs on the output pump's thread.
os::LineSink backend_log_sink(std::shared_ptr<const report::Reporter> report,
                                    std::shared_ptr<ReadinessBell> bell) {
  return [report = std::move(report), bell = std::move(bell)](const os::LinePiece& piece) {
    if (bell) bell->ring();
    std::string text = os::log_line_text(piece);
    if (text.empty()) return;
    if (piece.redrawn) {
      report->log_redrawn(text, true);
    } else {
      report->log_droppable(text);
    }
  };
}

}  // namespace

std::vector<std::pair<std::string, std::string>> backend_environment(
    os::HostOs os, const std::filesystem::path& studio_dir,
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& ffmpeg_dir) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"ZEFRA_DATA_DIR", data_dir.string()},
      {"ZEFRA_QUARNEL_MANAGED", "1"},
      {"ZEFRA_SHELL_VERSION", std::string(settings::kShellVersion)},
      // The studio folder alone: an inherited path could shadow the build's own packages.
      {"PYTHONPATH", studio_dir.string()},
      {"PYTHONUTF8", "1"},
  };
  // On macOS the studio build may sit inside the signed application bundle: its bytecode goes
  // to the data folder, where the installs compiled the environment's.
  if (auto pycache = pycache_prefix_variable(os, data_dir)) env.push_back(std::move(*pycache));
  if (ffmpeg_dir) env.emplace_back("ZEFRA_FFMPEG_DIR", ffmpeg_dir->string());
  return env;
}

std::expected<std::uint16_t, report::Failure> pick_free_port() {
  os::UniqueFd fd = os::cloexec_socket(AF_INET, SOCK_STREAM);
  if (!fd) return std::unexpected(report::fail_os("Port bind failed", std::error_code(errno, std::generic_category())));
  const int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = loopback_address(0);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 128) != 0) {
    return std::unexpected(report::fail_os("Port bind failed", std::error_code(errno, std::generic_category())));
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    return std::unexpected(report::fail_os("local_addr failed", std::error_code(errno, std::generic_category())));
  }
  return ntohs(bound.sin_port);
}

bool port_is_free(std::uint16_t port) {
  os::UniqueFd fd = os::cloexec_socket(AF_INET, SOCK_STREAM);
  if (!fd) return false;
  // As the backend's server binds: a connection of the previous backend lingering in
  // TIME_WAIT does not make the port taken.
  const int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = loopback_address(port);
  return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

std::expected<os::Process, report::Failure> spawn_backend_process(
    std::shared_ptr<const report::Reporter> report, const std::filesystem::path& program,
    const std::filesystem::path& studio_dir, const std::filesystem::path& data_dir,
    const std::optional<std::filesystem::path>& ffmpeg_dir, std::uint16_t port,
    std::shared_ptr<ReadinessBell> bell, const EnvPairs& network_env) {
  constexpr std::string_view kPrefix = "Failed to spawn uvicorn backend: ";
  auto process = os::spawn(
      backend_command(program, studio_dir, data_dir, ffmpeg_dir, port, network_env));
  if (!process) return std::unexpected(report::fail(std::string(kPrefix) + process.error()));

  auto pump = os::OutputPump::start(process->take_stderr(), {},
                                          backend_log_sink(std::move(report), std::move(bell)));
  if (!pump) {
    // Without its log reader the backend would write into a pipe nobody drains; a start
    // that cannot be watched is treated as a failed start, and leaves nothing behind.
    (void)process->kill();
    (void)process->wait();
    return std::unexpected(report::fail(std::string(kPrefix) + pump.error()));
  }
  // The handle owns the reader: it stops and is joined when the backend's handle goes.
  process->keep_output_pump(std::move(*pump));
  return std::move(*process);
}

}  // namespace zefra
