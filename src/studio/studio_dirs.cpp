#include "studio/studio_dirs.h"

#include <array>
#include <system_error>

#include "common/fs_util.h"
#include "common/settings.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotFound =
    "Bundled backend/frontend resources were not found inside the application package.";

// The packaged build is recognised by its two folders alone; the files inside are judged
// later, when the build is chosen to run.
bool has_build_folders(const fs::path& dir) {
  return is_directory_follow(dir / "backend") && is_directory_follow(dir / "frontend");
}

}  // namespace

std::expected<fs::path, std::string> resolve_studio_resources_from(
    const std::optional<fs::path>& resource_dir, const fs::path& cwd) {
  if (resource_dir) {
    // Inside the package the build is returned as the shell reported it.
    for (const fs::path& candidate : {*resource_dir / "resources", *resource_dir}) {
      if (has_build_folders(candidate)) return candidate;
    }
  }
  // Fallbacks for runs from a source or build tree.
  const std::array<fs::path, 3> fallbacks = {cwd / "../..", cwd / "..", cwd / "resources"};
  for (const fs::path& candidate : fallbacks) {
    if (!has_build_folders(candidate)) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec) return candidate;
    return canonical;
  }
  return std::unexpected(std::string(kNotFound));
}

std::expected<fs::path, std::string> resolve_studio_resources(
    const std::expected<fs::path, std::string>& resources) {
  std::optional<fs::path> resource_dir;
  if (resources) resource_dir = *resources;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) cwd = ".";
  return resolve_studio_resources_from(resource_dir, cwd);
}

bool is_valid_studio_dir(const fs::path& dir) {
  return is_regular_file_follow(dir / "backend" / "server.py") &&
         is_regular_file_follow(dir / "frontend" / "index.html");
}

fs::path resolve_active_studio_dir(const fs::path& packaged, const fs::path& data_dir) {
  fs::path override_dir = data_dir / settings::kOverrideActive;
  if (is_valid_studio_dir(override_dir) &&
      read_studio_version(override_dir) >= read_studio_version(packaged)) {
    return override_dir;
  }
  return packaged;
}

}  // namespace zefra
