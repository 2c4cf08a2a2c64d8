#pragma once
// SHA-256 of a file. The digest itself comes from the system's library: OpenSSL on Linux
// (sha256_linux.cpp), CommonCrypto on macOS (sha256_macos.cpp). Any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zefra::os {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// The digest of everything read from `fd` until its end. Per system. The error is a
/// sentence for people.
std::expected<Sha256Digest, std::string> sha256_of_descriptor(int fd);

/// The digest of the file at `file` as 64 lower-case hex digits.
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace zefra::os
