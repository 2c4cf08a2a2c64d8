#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "os/download_marks.h"
#include "os/process/bounded_run.h"

// macOS's <sys/xattr.h> declares it so (options 0: follow links); the copy of the system headers
// the macOS check compiles with has no sys/xattr.h, the system library has the function.
extern "C" int removexattr(const char* path, const char* name, int options);

namespace zefra::os {

std::expected<void, std::string> clear_download_marks_and_sign(
    const std::filesystem::path& program) {
  // The venv's python is a link into uv's managed build: the checks look at the real file.
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(program, ec);
  if (ec) return std::unexpected(program.string() + ": " + ec.message());
  for (const char* name : {"com.apple.quarantine", "com.apple.provenance"}) {
    if (::removexattr(target.c_str(), name, 0) != 0 && errno != ENOATTR) {
      return std::unexpected("cannot remove " + std::string(name) + " from " + target.string() +
                             ": " + std::strerror(errno));
    }
  }
  // /usr/bin/codesign is part of macOS itself, not a stub of the developer tools.
  auto signed_now = run_bounded(
      make_command("/usr/bin/codesign", {"--force", "--sign", "-", target.string()}),
      std::chrono::seconds(60));
  if (!signed_now) return std::unexpected("codesign: " + signed_now.error());
  if (!signed_now->status.success()) {
    return std::unexpected("codesign ended with " + signed_now->status.to_string() + ": " +
                           signed_now->err);
  }
  return {};
}

}  // namespace zefra::os
