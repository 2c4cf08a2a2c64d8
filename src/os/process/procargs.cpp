#include "os/process/procargs.h"

#include <algorithm>
#include <cstring>

namespace zefra::os {

std::optional<std::vector<std::string>> parse_procargs2(std::span<const char> buffer) {
  int argc = 0;
  if (buffer.size() < sizeof argc) return std::nullopt;
  std::memcpy(&argc, buffer.data(), sizeof argc);
  if (argc < 0) return std::nullopt;
  std::size_t at = sizeof argc;
  // The executable's path, then the padding up to the first argument.
  while (at < buffer.size() && buffer[at] != '\0') ++at;
  if (at == buffer.size()) return std::nullopt;
  while (at < buffer.size() && buffer[at] == '\0') ++at;
  std::vector<std::string> args;
  // Never more entries than bytes left: a count the buffer cannot hold allocates nothing.
  args.reserve(std::min(static_cast<std::size_t>(argc), buffer.size() - at));
  for (int i = 0; i < argc; ++i) {
    const std::size_t start = at;
    while (at < buffer.size() && buffer[at] != '\0') ++at;
    if (at == buffer.size()) return std::nullopt;
    args.emplace_back(buffer.data() + start, at - start);
    ++at;
  }
  return args;
}

}  // namespace zefra::os
