#include "os/private_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zefra::os {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

/// mkdir of each missing folder from the top down, 0700.
std::expected<void, std::string> make_folders(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto above = make_folders(dir.parent_path()); !above) return above;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace

std::expected<bool, std::string> ensure_private_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected("cannot see " + dir.string() + ": " + std::strerror(errno));
    if (auto made = make_folders(dir); !made) return std::unexpected(made.error());
    if (::lstat(dir.c_str(), &st) != 0) {
      return std::unexpected("cannot see " + dir.string() + ": " + std::strerror(errno));
    }
    // A folder made now has the mode asked for; one another process made meanwhile is
    // judged below like any other.
  }
  // A link is followed as the folder's user set it up (a data folder moved to another disk).
  if (S_ISLNK(st.st_mode) && ::stat(dir.c_str(), &st) != 0) {
    return std::unexpected("cannot see " + dir.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + " is not a folder");
  if ((st.st_mode & kOthersBits) == 0) return false;
  if (::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected("cannot make " + dir.string() + " private: " + std::strerror(errno));
  }
  return true;
}

std::size_t make_private_below(const fs::path& dir,
                               std::span<const std::string_view> left_as_they_are) {
  std::size_t changed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (it.depth() == 0 &&
        std::find(left_as_they_are.begin(), left_as_they_are.end(),
                  path.filename().string()) != left_as_they_are.end()) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if ((st.st_mode & kOthersBits) == 0) continue;
    if (::chmod(path.c_str(), st.st_mode & ~kOthersBits & 07777) == 0) ++changed;
  }
  return changed;
}

}  // namespace zefra::os
