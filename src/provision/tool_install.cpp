#include "provision/tool_install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/durable_write.h"
#include "common/fs_util.h"
#include "provision/run_with_deadline.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

std::string staging_prefix(std::string_view tool) {
  return ".unpack-" + std::string(tool) + "-";
}

}  // namespace

void remove_stale_staging(const fs::path& runtime_dir, std::string_view tool) {
  const std::string prefix = staging_prefix(tool);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(runtime_dir, ec)) {
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    std::error_code rm;
    fs::remove_all(entry.path(), rm);
  }
}

std::expected<fs::path, report::Failure> make_staging_dir(const fs::path& runtime_dir,
                                                          std::string_view tool) {
  std::string tmpl = (runtime_dir / (staging_prefix(tool) + "XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return std::unexpected(report::fail_os("cannot make a staging folder for " + std::string(tool),
                                           std::error_code(errno, std::generic_category())));
  }
  return fs::path(tmpl);
}

std::expected<void, std::string> check_tool(const fs::path& program,
                                            const std::vector<std::string>& args) {
  const std::string name = program.filename().string();
  if (!is_regular_file_follow(program)) return std::unexpected(name + " is missing");
  if (auto ran = run_with_deadline(program, args, kQuickCheckDeadline); !ran) {
    std::string line = name;
    for (const auto& a : args) line += " " + a;
    return std::unexpected(line + " failed: " + ran.error());
  }
  return {};
}

std::expected<void, std::error_code> install_into_place(const fs::path& from, const fs::path& to) {
  // The content first: a rename that reaches the disk before the data would leave an empty or
  // partial program under the final name after a power loss.
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(std::error_code(err, std::generic_category()));
  return rename_durable(from, to);
}

}  // namespace zefra
