#pragma once
// The argument vector in the buffer macOS returns for sysctl {CTL_KERN, KERN_PROCARGS2, pid}:
// the argument count (a native int), the executable's path and its NUL terminator, NUL
// padding, then the arguments, each ending in a NUL (the environment follows). No system
// call here, so it is built and tested on every system.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zefra::os {

/// The arguments held in `buffer`; nullopt when the buffer is shorter than the count, the
/// path has no end, or fewer complete arguments follow than the count says.
std::optional<std::vector<std::string>> parse_procargs2(std::span<const char> buffer);

}  // namespace zefra::os
