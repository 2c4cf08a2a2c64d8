// linux-only-file: lists processes, parents and environments from /proc; a macOS port uses sysctl(KERN_PROCARGS2).
#include "support/proc_scan.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> nul_separated(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string part; std::getline(in, part, '\0');) out.push_back(part);
  return out;
}

}  // namespace

std::vector<ProcessEntry> running_processes() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (state == "Z") continue;
    out.push_back({static_cast<pid_t>(std::stol(name)), parent,
                   nul_separated(entry.path() / "cmdline")});
  }
  return out;
}

std::vector<std::string> environment_of(pid_t pid) {
  return nul_separated(fs::path("/proc") / std::to_string(pid) / "environ");
}

bool is_backend_command(const std::vector<std::string>& argv) {
  return std::find(argv.begin(), argv.end(), "backend.server:app") != argv.end();
}

std::string session_secret_of_port(const std::string& port) {
  for (const auto& p : running_processes()) {
    if (!is_backend_command(p.argv)) continue;
    const auto at = std::find(p.argv.begin(), p.argv.end(), "--port");
    if (at == p.argv.end() || at + 1 == p.argv.end() || *(at + 1) != port) continue;
    for (const auto& entry : environment_of(p.pid)) {
      if (entry.starts_with("ZEFRA_SESSION_SECRET=")) return entry.substr(21);
    }
  }
  return {};
}

std::vector<std::string> window_cookie_args(const std::string& port) {
  const std::string secret = session_secret_of_port(port);
  if (secret.empty()) return {};
  return {"-H", "Cookie: zefra_session=" + secret};
}

std::optional<BackendProcess> backend_of(pid_t parent) {
  for (const auto& p : running_processes()) {
    if (p.parent != parent || !is_backend_command(p.argv)) continue;
    const auto port = std::find(p.argv.begin(), p.argv.end(), "--port");
    if (port == p.argv.end() || port + 1 == p.argv.end()) continue;
    return BackendProcess{p.pid, *(port + 1)};
  }
  return std::nullopt;
}

}  // namespace zefra::testing
