#include "shell/log_folder.h"

#include <cstdlib>

#include "common/settings.h"
#include "os/data_folder.h"

namespace zefra {

std::filesystem::path log_folder(const std::filesystem::path& data_dir) {
  return os::logs_folder_for(os::kHostOs, settings::kAppIdentifier, data_dir,
                                   std::getenv("HOME"));
}

}  // namespace zefra
