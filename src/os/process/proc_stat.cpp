#include "os/process/proc_stat.h"

#include <charconv>
#include <limits>

namespace zefra::os {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A signed decimal that fits pid_t (a parent or group may be 0; the kernel never writes more).
std::optional<pid_t> parse_id(std::string_view text) {
  pid_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<std::string>> stat_fields(std::string_view line) {
  const auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string> fields;
  std::size_t pos = close + 1;
  while (pos < line.size()) {
    if (is_blank(line[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < line.size() && !is_blank(line[end])) ++end;
    fields.emplace_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

std::optional<pid_t> parse_pid(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  auto pid = parse_id(text);
  if (!pid || *pid < 1) return std::nullopt;
  return pid;
}

std::optional<ProcessPlace> place_from_stat(pid_t pid, std::string_view line) {
  const auto fields = stat_fields(line);
  // [0] state, [1] parent, [2] process group, [3] session.
  if (!fields || fields->size() < 4) return std::nullopt;
  const auto parent = parse_id((*fields)[1]);
  const auto group = parse_id((*fields)[2]);
  const auto session = parse_id((*fields)[3]);
  if (!parent || !group || !session) return std::nullopt;
  return ProcessPlace{pid, *parent, *group, *session, (*fields)[0] == "Z"};
}

}  // namespace zefra::os
