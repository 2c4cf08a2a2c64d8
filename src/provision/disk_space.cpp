#include "provision/disk_space.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/fs_util.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_value(const std::optional<std::string>& value) {
  if (!value || value->empty() || !fs::path(*value).is_absolute()) return std::nullopt;
  return fs::path(*value);
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void add(settings::SpaceRange& into, const settings::SpaceRange& r) {
  into.lower += r.lower;
  into.upper += r.upper;
}

struct Place {
  fs::path folder;    // as the user knows it
  fs::path measured;  // its nearest existing folder
  os::FolderSpace space;
};

std::optional<Place> measure(const fs::path& folder, const os::FolderSpaceFn& space,
                             std::vector<std::string>& warnings) {
  auto existing = nearest_existing_folder(folder);
  if (!existing) {
    warnings.push_back("Could not check the free disk space for " + folder.string() +
                       ": no part of that path exists.");
    return std::nullopt;
  }
  auto measured = space(*existing);
  if (!measured) {
    warnings.push_back("Could not check the free disk space for " + folder.string() + " (" +
                       measured.error() + "); going on.");
    return std::nullopt;
  }
  return Place{folder, *existing, *measured};
}

void compare(const Place& place, const settings::SpaceRange& need, std::string_view what,
             SpaceCheck& out) {
  const std::uint64_t free = place.space.available;
  if (free < need.lower) {
    if (out.error) return;  // the first shortage is the one reported
    out.error = "Not enough free disk space for " + std::string(what) + " in " +
                place.folder.string() + ": " + human_bytes(free) + " free, at least " +
                human_bytes(need.lower) + " needed (up to " + human_bytes(need.upper) +
                "). Free up space there and retry.";
  } else if (free < need.upper) {
    out.warnings.push_back("Warning: disk space is low for " + std::string(what) + " in " +
                           place.folder.string() + ": " + human_bytes(free) + " free, " +
                           human_bytes(need.lower) + " to " + human_bytes(need.upper) +
                           " needed. The setup may run out of space.");
  }
}

}  // namespace

std::optional<fs::path> uv_cache_dir(os::HostOs os,
                                     std::optional<std::string> uv_cache_dir_env,
                                     std::optional<std::string> xdg_cache_home,
                                     std::optional<std::string> home) {
  if (auto p = absolute_value(uv_cache_dir_env)) return *p;
  if (auto p = absolute_value(xdg_cache_home)) return *p / "uv";
  auto h = absolute_value(home);
  if (!h) return std::nullopt;
  switch (os) {
    // uv keeps the XDG layout on macOS too (not ~/Library/Caches); a system with another
    // layout gets its own case.
    case os::HostOs::MacOS:
    case os::HostOs::Linux:
      break;
  }
  return *h / ".cache" / "uv";
}

std::optional<fs::path> uv_cache_dir_from_env() {
  return uv_cache_dir(os::kHostOs, env("UV_CACHE_DIR"), env("XDG_CACHE_HOME"), env("HOME"));
}

std::optional<fs::path> nearest_existing_folder(const fs::path& folder) {
  fs::path p = folder.lexically_normal();
  for (;;) {
    if (is_directory_follow(p)) return p;
    if (!p.has_relative_path()) return std::nullopt;  // the root itself is not there
    fs::path parent = p.parent_path();
    if (parent == p || parent.empty()) return std::nullopt;
    p = std::move(parent);
  }
}

SpaceNeed sum_space(const std::vector<settings::StepSpace>& steps) {
  SpaceNeed need;
  for (const auto& s : steps) {
    add(need.data, s.data);
    add(need.cache, s.cache);
    // On one file system uv links the environment's files to its cache (hard links on Linux,
    // clones on macOS), so at least the larger of the two parts is surely needed; at worst
    // (a copy) both are.
    need.both.lower += std::max(s.data.lower, s.cache.lower);
    need.both.upper += s.data.upper + s.cache.upper;
  }
  return need;
}

SpaceCheck check_free_space(const fs::path& data_dir, const std::optional<fs::path>& cache_dir,
                            const SpaceNeed& need, const os::FolderSpaceFn& space) {
  SpaceCheck out;
  const auto data = measure(data_dir, space, out.warnings);
  const auto cache = cache_dir ? measure(*cache_dir, space, out.warnings) : std::nullopt;
  const bool shared = data && cache && data->space.device == cache->space.device;
  if (data) {
    compare(*data, shared ? need.both : need.data, "the Python runtime", out);
  }
  if (cache && !shared) compare(*cache, need.cache, "uv's package cache", out);
  return out;
}

std::string human_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static constexpr std::array<const char*, 5> kUnits{"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
  return buf;
}

}  // namespace zefra
