// A process's stat line and a /proc entry's name: nothing throws, a pid read is one a process
// can have and reads back, and a place read holds the fields the line had.
#include <string>

#include "fuzz_support.h"
#include "os/process/proc_stat.h"

using zefra::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  const std::string_view name = in.piece();
  const std::string_view line = in.rest();
  if (const auto pid = zefra::os::parse_pid(name)) {
    check(*pid >= 1, "a pid below 1", name);
    std::string digits(name);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    check(std::to_string(*pid) == digits, "a pid that is not the name's number", name);
  }
  if (const auto fields = zefra::os::stat_fields(line)) {
    for (const auto& f : *fields) {
      check(!f.empty() && f.find_first_of(" \t\n\r\v\f") == std::string::npos,
            "a field with a blank", line);
    }
    if (const auto place = zefra::os::place_from_stat(7, line)) {
      check(fields->size() >= 4 && place->pid == 7 && place->ended == ((*fields)[0] == "Z"),
            "a place that is not the line's", line);
    }
  } else {
    check(!zefra::os::place_from_stat(7, line), "a place from a line without a name", line);
  }
  return 0;
}
