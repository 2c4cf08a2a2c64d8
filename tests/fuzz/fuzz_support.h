#pragma once
// What the fuzz targets share: reading structured pieces out of the fuzzer's bytes, and the
// check that stops a run when a property does not hold. Each target defines
// LLVMFuzzerTestOneInput; libFuzzer drives it in `make fuzz`, replay_main.cpp in `make test`.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zefra::fuzz {

/// Reads the input front to back: flags, small numbers, and pieces of text each preceded by
/// a length byte. Past the end everything reads as zero or empty.
class Pieces {
 public:
  Pieces(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  bool flag() { return (byte() & 1) != 0; }
  std::uint32_t number() {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | byte();
    return n;
  }
  /// A piece of at most 255 bytes.
  std::string_view piece() {
    const std::size_t wanted = byte();  // read first: it shortens the rest
    const std::size_t n = std::min(wanted, rest_.size());
    const std::string_view p = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return p;
  }
  /// Everything not read yet.
  std::string_view rest() {
    const std::string_view r = rest_;
    rest_ = {};
    return r;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

/// Stops the run with `what` when a property does not hold: libFuzzer records the input as a
/// crash, the replay fails the test.
inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace zefra::fuzz
