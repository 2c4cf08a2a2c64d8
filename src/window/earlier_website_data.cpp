#include "window/earlier_website_data.h"

#include <span>
#include <system_error>

#include "common/durable_write.h"

namespace zefra::window {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = ".earlier-website-data-removed";

/// One thing WebKitGTK kept: `path` (relative to the folder it kept it in), removed whole when
/// `only_if` (relative too; null: always) exists, so a studio's own folder that merely shares
/// a common name ("storage", "databases") is never taken; then `parent`, when it was named
/// and is left empty.
struct Earlier {
  const char* path;
  const char* only_if;
  const char* parent;
};

// In the data folder, where the studio's backend keeps its own files too.
constexpr Earlier kInDataFolder[] = {
    {"databases/indexeddb", nullptr, "databases"},
    {"storage", "storage/salt", nullptr},
    {"CacheStorage", "CacheStorage/salt", nullptr},
    {"mediakeys/v1", nullptr, "mediakeys"},
    {"itp", "itp/observations.db", nullptr},
    {"deviceidhashsalts", nullptr, nullptr},
    {"hsts-storage.sqlite", nullptr, nullptr},
    {"WebKitCache", nullptr, nullptr},
};
// In WebKitGTK's own cache folder for this app, which nothing else of ours uses.
constexpr Earlier kInCacheFolder[] = {
    {"WebKitCache", nullptr, nullptr},
    {"CacheStorage", nullptr, nullptr},
    {"applications", nullptr, nullptr},
    {"hsts-storage.sqlite", nullptr, nullptr},
};

struct Sweep {
  int removed = 0;
  bool complete = true;
  std::vector<std::string> lines;

  void remove(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);  // a link goes as a link: nothing outside is followed
    if (ec) {
      complete = false;
      lines.push_back("Could not remove the earlier website data " + path.string() + ": " +
                      ec.message());
    } else {
      ++removed;
    }
  }

  static bool there(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
  }

  void folder(const fs::path& root, std::span<const Earlier> earlier) {
    for (const auto& e : earlier) {
      if (!there(root / e.path) || (e.only_if && !there(root / e.only_if))) continue;
      remove(root / e.path);
      std::error_code ec;
      if (e.parent && fs::is_empty(root / e.parent, ec)) fs::remove(root / e.parent, ec);
    }
  }

  /// The local storage of each origin, one file (and its journal) each.
  void local_storage(const fs::path& root) {
    const fs::path dir = root / "localstorage";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".localstorage") != std::string::npos || name.starts_with("StorageTracker.db")) {
        remove(entry.path());
      }
    }
    if (fs::is_empty(dir, ec)) fs::remove(dir, ec);
  }
};

}  // namespace

bool earlier_website_data_pending(const fs::path& website_data) {
  std::error_code ec;
  return !fs::exists(website_data / kMarker, ec);
}

std::expected<void, std::string> mark_earlier_website_data_removed(const fs::path& website_data) {
  std::error_code ec;
  fs::create_directories(website_data, ec);
  if (ec) {
    return std::unexpected("Could not create the website data folder " + website_data.string() +
                           ": " + ec.message());
  }
  if (auto marked = write_file_durable(website_data / kMarker, ""); !marked) {
    return std::unexpected("Could not mark the earlier website data as removed: " +
                           marked.error().message());
  }
  return {};
}

std::vector<std::string> remove_earlier_website_data(const fs::path& earlier_data,
                                                     const fs::path& website_data,
                                                     const fs::path& earlier_cache) {
  if (!earlier_website_data_pending(website_data)) return {};
  std::error_code ec;
  fs::create_directories(website_data, ec);
  if (ec) {
    return {"Could not create the website data folder " + website_data.string() + ": " +
            ec.message()};
  }
  Sweep sweep;
  if (!earlier_data.empty()) {
    sweep.local_storage(earlier_data);
    sweep.folder(earlier_data, kInDataFolder);
  }
  if (!earlier_cache.empty()) sweep.folder(earlier_cache, kInCacheFolder);
  if (sweep.removed > 0) {
    sweep.lines.push_back("Removed the website data of earlier launches (" +
                          std::to_string(sweep.removed) +
                          " folders and files of origins no launch uses again).");
  }
  // What could not go is tried again at the next launch.
  if (sweep.complete) {
    if (auto marked = mark_earlier_website_data_removed(website_data); !marked) {
      sweep.lines.push_back(marked.error());
    }
  }
  return sweep.lines;
}

}  // namespace zefra::window
