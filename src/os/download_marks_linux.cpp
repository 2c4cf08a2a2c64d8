#include "os/download_marks.h"

namespace zefra::os {

// Linux keeps no download marks and starts unsigned programs: nothing to repair.
std::expected<void, std::string> clear_download_marks_and_sign(const std::filesystem::path&) {
  return std::unexpected(std::string("download marks exist only on macOS"));
}

}  // namespace zefra::os
