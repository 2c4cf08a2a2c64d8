#pragma once
// Whether the file systems the coming steps write to have room for them: the data folder's,
// and uv's cache's when that lies on another one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "os/free_space.h"
#include "os/host_os.h"

namespace zefra {

/// uv's cache folder as uv finds it: UV_CACHE_DIR, else XDG_CACHE_HOME/uv, else HOME/.cache/uv,
/// on Linux and macOS alike. Relative values are ignored, as uv does; nothing when no folder
/// can be formed.
std::optional<std::filesystem::path> uv_cache_dir(os::HostOs os,
                                                  std::optional<std::string> uv_cache_dir_env,
                                                  std::optional<std::string> xdg_cache_home,
                                                  std::optional<std::string> home);
/// The same from this process's environment.
std::optional<std::filesystem::path> uv_cache_dir_from_env();

/// `folder` when it is a folder, else its nearest parent that is; nothing when none is.
std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& folder);

/// What a run's steps need, summed per place.
struct SpaceNeed {
  settings::SpaceRange data;   // the data folder, when uv's cache lies elsewhere
  settings::SpaceRange cache;  // uv's cache, when it lies elsewhere
  settings::SpaceRange both;   // the two together, when they share a file system
};
SpaceNeed sum_space(const std::vector<settings::StepSpace>& steps);

struct SpaceCheck {
  /// Set when the space is clearly too little: names the folder, what is free and what is
  /// needed.
  std::optional<std::string> error;
  /// Borderline space, or a folder that could not be measured: one log line each.
  std::vector<std::string> warnings;
};

/// Measures the nearest existing folder of `data_dir` (and of `cache_dir`, when given and on
/// another file system) with `space` and compares it with `need`.
SpaceCheck check_free_space(const std::filesystem::path& data_dir,
                            const std::optional<std::filesystem::path>& cache_dir,
                            const SpaceNeed& need, const os::FolderSpaceFn& space);

/// "812 bytes", "3.4 MiB", "17.0 GiB": one decimal, binary units.
std::string human_bytes(std::uint64_t bytes);

}  // namespace zefra
