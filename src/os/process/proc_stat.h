#pragma once
// Reading the text of a process's stat line (/proc/<pid>/stat on Linux). Pure: the reading of
// the file is the caller's. Any thread.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/process/process_info.h"

namespace zefra::os {

/// The fields after the program name (which may hold blanks and parentheses, so it ends at the
/// last ')'): [0] is the state (field 3), [19] the start time (field 22). Nothing when the
/// line has no ')'.
std::optional<std::vector<std::string>> stat_fields(std::string_view line);

/// A pid written in decimal, and nothing else, within 1 .. the largest pid_t; nothing
/// otherwise.
std::optional<pid_t> parse_pid(std::string_view text);

/// The place of `pid` from its stat line: state, parent, group and session; nothing when the
/// line does not hold them as numbers.
std::optional<ProcessPlace> place_from_stat(pid_t pid, std::string_view line);

}  // namespace zefra::os
