#include "window/core_files.h"

#include <system_error>

#include "common/bounded_read.h"
#include "common/durable_write.h"
#include "common/fs_util.h"
#include "report/shell_messages.h"

namespace zefra::window {

std::optional<std::string> read_core_file(const std::filesystem::path& file, std::size_t limit,
                                          std::string_view what) {
  auto text = read_regular_file_bounded(file, limit);
  if (text) return std::move(*text);
  std::error_code ec;
  if (std::filesystem::exists(file, ec) || ec) {
    report::shell_message("the " + std::string(what) + " cannot be read: " + text.error());
  }
  return std::nullopt;
}

void save_core_file(const std::filesystem::path& file, std::string_view text,
                    std::string_view what) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  auto written = ec ? std::expected<void, std::error_code>(std::unexpected(ec))
                    : write_file_durable(file, text);
  if (!written) {
    report::shell_message("the " + std::string(what) + " cannot be saved: " +
                          os_error_text(written.error()));
  }
}

}  // namespace zefra::window
