#pragma once
// Finding, judging, versioning and choosing studio build folders. Stateless: every call
// reads the file system afresh. Callable from any thread.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/window/window_shell.h"

namespace zefra {

struct StudioVersion {
  std::uint32_t major = 1, minor = 0, patch = 0;
  auto operator<=>(const StudioVersion&) const = default;
};

/// The packaged build: resource folder's "resources", the resource folder, then the current
/// folder's "../..", "..", "resources". Error: "Bundled backend/frontend resources were not
/// found inside the application package."
std::expected<std::filesystem::path, std::string> resolve_studio_resources(
    const platform::AppHandle& app);
/// The same search with the resource folder (if any) and current folder given explicitly.
std::expected<std::filesystem::path, std::string> resolve_studio_resources_from(
    const std::optional<std::filesystem::path>& resource_dir, const std::filesystem::path& cwd);

/// backend/server.py and frontend/index.html are regular files.
bool is_valid_studio_dir(const std::filesystem::path& dir);
/// The STUDIO_VERSION of backend/version.py, (1, 0, 0) when unreadable.
StudioVersion read_studio_version(const std::filesystem::path& dir);
/// data_dir/studio_override when usable and not older than the packaged build, else packaged.
std::filesystem::path resolve_active_studio_dir(const std::filesystem::path& packaged,
                                                const std::filesystem::path& data_dir);

}  // namespace zefra
