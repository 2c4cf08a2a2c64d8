// A process's argument buffer as the system hands it over (an argument count, the program's
// path, then the arguments, each ended by a NUL): what is read is exactly the count of
// arguments, none holding a NUL, all of them inside the buffer.
#include <cstring>

#include "fuzz_support.h"
#include "os/process/procargs.h"

using zefra::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const char> buffer(reinterpret_cast<const char*>(data), size);
  const auto args = zefra::os::parse_procargs2(buffer);
  if (!args) return 0;
  int argc = 0;
  std::memcpy(&argc, data, sizeof argc);
  check(static_cast<std::size_t>(argc) == args->size(), "not the count of arguments");
  std::size_t bytes = 0;
  for (const auto& a : *args) {
    check(a.find('\0') == std::string::npos, "an argument holding a NUL", a);
    bytes += a.size() + 1;
  }
  check(bytes <= size, "arguments longer than the buffer");
  return 0;
}
