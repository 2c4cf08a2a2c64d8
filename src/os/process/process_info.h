#pragma once
// What the system tells about a process that is not necessarily our child: enough to
// recognise it again after the shell that started it has gone, and to walk its descendants.
// Implemented per system.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zefra::os {

/// The start time of `pid` in the system's own units (stable for the life of the process, a
/// different value for a later process that reuses the pid); nullopt when there is no such
/// process.
std::optional<std::string> process_start_time(pid_t pid);

/// The argument vector `pid` runs with; nullopt when there is no such process (or it is a
/// zombie, which has none).
std::optional<std::vector<std::string>> process_command_line(pid_t pid);

/// The short program name of `pid` ("python3"); empty when unknown.
std::string process_name(pid_t pid);

/// `root` and every live process descending from it (portable, over process_places).
std::vector<pid_t> process_tree(pid_t root);

/// Where a process sits: its parent, its process group and its session.
struct ProcessPlace {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  bool ended = false;  // a zombie, waiting for its parent to reap it
};

/// Every process with its place, as seen now, zombies included.
std::vector<ProcessPlace> process_places();

/// The pid of every process, as seen now, zombies included; processes of other users too,
/// though they may answer nothing about themselves.
std::vector<pid_t> process_ids();

}  // namespace zefra::os
