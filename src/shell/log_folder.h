#pragma once
// This user's log folder for the data folder `data_dir`, on the system the shell runs on
// (os/data_folder.h: ~/Library/Logs/<app id> on macOS, <data folder>/logs on Linux).
// Any thread.

#include <filesystem>

namespace zefra {

std::filesystem::path log_folder(const std::filesystem::path& data_dir);

}  // namespace zefra
