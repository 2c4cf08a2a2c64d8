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

}  // namespace zefra::testing
