#pragma once
// Bytes from the system's cryptographically secure generator, for secrets. Per system:
// random_bytes_linux.cpp (getrandom), random_bytes_macos.cpp (arc4random_buf). Any thread.

#include <cstddef>
#include <expected>
#include <string>

namespace zefra::os {

/// `count` random bytes; an error (why) only when the system gives none.
std::expected<std::string, std::string> random_bytes(std::size_t count);

}  // namespace zefra::os
