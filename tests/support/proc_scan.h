#pragma once
// Finding processes a test holds no handle for (the backend a shell started) by their
// parent and command line. Linux reads /proc; a port to another system replaces proc_scan.cpp.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zefra::testing {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  std::vector<std::string> argv;
};

/// Every process that runs now (zombies left out), with its parent and argument vector.
std::vector<ProcessEntry> running_processes();

/// The environment `pid` was started with, one "NAME=value" per entry (empty when unreadable).
std::vector<std::string> environment_of(pid_t pid);

/// True when `argv` is the backend's command line (`... backend.server:app ...`).
bool is_backend_command(const std::vector<std::string>& argv);

struct BackendProcess {
  pid_t pid = 0;
  std::string port;  ///< the value after --port
};

/// The running backend (uvicorn serving backend.server:app on --port) that `parent` started.
std::optional<BackendProcess> backend_of(pid_t parent);

/// The session secret the backend serving `port` was started with (ZEFRA_SESSION_SECRET), or
/// empty when no such backend runs or it has none.
std::string session_secret_of_port(const std::string& port);

/// curl's arguments that send the cookie of the shell's window to the backend on `port` (as
/// only the window has it), or none when that backend has no secret.
std::vector<std::string> window_cookie_args(const std::string& port);

}  // namespace zefra::testing
