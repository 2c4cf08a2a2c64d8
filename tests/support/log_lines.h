#pragma once
// Reading the line logs tests watch (the hook log, a stand-in's record of calls).

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zefra::testing {

/// The lines of `file` (none when it cannot be read).
inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The rest of the first line of `file` that starts with `prefix`.
inline std::optional<std::string> line_with_prefix(const std::filesystem::path& file,
                                                   std::string_view prefix) {
  for (auto& line : read_lines(file)) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

/// How many lines of `file` start with `prefix`.
inline int count_lines(const std::filesystem::path& file, std::string_view prefix) {
  int n = 0;
  for (auto& line : read_lines(file)) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

}  // namespace zefra::testing
