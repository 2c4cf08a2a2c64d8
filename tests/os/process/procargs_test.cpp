#include "os/process/procargs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace zefra::os {
namespace {

using namespace std::string_literals;

/// The bytes sysctl KERN_PROCARGS2 answers: the count in native byte order, then `rest`.
std::string procargs(int argc, const std::string& rest) {
  std::string bytes(sizeof argc, '\0');
  std::memcpy(bytes.data(), &argc, sizeof argc);
  return bytes + rest;
}

TEST(Procargs2, ReadsTheArgumentsAfterThePathAndItsPadding) {
  using Args = std::optional<std::vector<std::string>>;
  struct Case {
    const char* what;
    std::string buffer;
    Args expected;
  } cases[] = {
      {"path, padding, arguments, environment",
       procargs(3, "/usr/bin/python3\0\0\0\0python3\0-m\0uvicorn\0HOME=/Users/a\0"s),
       Args({"python3", "-m", "uvicorn"})},
      {"an empty argument in the middle", procargs(3, "/bin/x\0\0a\0\0b\0"s),
       Args({"a", "", "b"})},
      {"no arguments", procargs(0, "/bin/x\0"s), Args(std::vector<std::string>{})},
      {"the count cut short", procargs(1, "").substr(0, 3), std::nullopt},
      {"a path without its end", procargs(1, "/usr/bin/python3"), std::nullopt},
      {"the count and nothing after the path", procargs(1, "/bin/x\0\0\0"s), std::nullopt},
      {"a count larger than the strings", procargs(3, "/bin/x\0a\0b\0"s), std::nullopt},
      {"the last argument without its end", procargs(2, "/bin/x\0a\0b"s), std::nullopt},
      {"a negative count", procargs(-1, "/bin/x\0a\0"s), std::nullopt},
      {"a count no buffer can hold", procargs(INT_MAX, "/bin/x\0a\0"s), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_procargs2(std::span<const char>(c.buffer.data(), c.buffer.size())),
              c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace zefra::os
