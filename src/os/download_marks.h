#pragma once
// What macOS's download checks read from a program, and the repair the provisioning self-test
// applies to one they stopped (provision/self_test.h). Blocks the calling thread (a boot
// thread).

#include <expected>
#include <filesystem>
#include <string>

namespace zefra::os {

/// Removes the quarantine and provenance attributes (com.apple.quarantine,
/// com.apple.provenance) from the file `program` leads to, then signs it ad hoc
/// (`/usr/bin/codesign --force --sign -`). macOS only: elsewhere an error saying so.
std::expected<void, std::string> clear_download_marks_and_sign(
    const std::filesystem::path& program);

}  // namespace zefra::os
