#include "studio/override_slots.h"

#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <system_error>

#include "common/durable_write.h"
#include "common/fs_util.h"
#include "common/settings.h"
#include "studio/studio_dirs.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// A slot's build moved out of the way keeps this prefix until it is deleted. Such a folder is
// never needed again: whenever one exists, the build it held has been replaced by a newer one
// in the active or previous slot, so leftovers of a killed run are simply deleted.
std::string aside_prefix() {
  return std::string(settings::kOverridePrevious) + ".old-";
}

// Anything at all under this name, a dangling link or a plain file included.
bool occupied(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Slot moves are renames within the data folder, made durable so that the order of the
// steps below is also the order in which they reach the disk.
bool move_slot(const fs::path& from, const fs::path& to) {
  return rename_durable(from, to).has_value();
}

// Renames `slot` to a name no other folder has; the new name, or nothing when it cannot move.
std::optional<fs::path> move_aside(const fs::path& slot) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path aside = slot.parent_path() / (aside_prefix() + std::to_string(::getpid()) + "-" +
                                                 std::to_string(counter++));
    if (occupied(aside)) continue;
    if (move_slot(slot, aside)) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

// Deleting is the last step of every operation and best effort: what cannot be deleted now
// is tried again by the next promotion.
void delete_asides(const fs::path& data_dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data_dir, ec)) {
    if (!entry.path().filename().string().starts_with(aside_prefix())) continue;
    std::error_code rm;
    fs::remove_all(entry.path(), rm);
  }
}

}  // namespace

bool apply_pending_override(const fs::path& data_dir) {
  const fs::path pending = data_dir / settings::kOverridePending;
  const fs::path active = data_dir / settings::kOverrideActive;
  const fs::path previous = data_dir / settings::kOverridePrevious;

  // Leftovers of a killed promotion or rollback go first, whether or not a build waits.
  delete_asides(data_dir);
  if (!is_valid_studio_dir(pending)) return false;

  // Without an active build, the previous slot already holds the newest build that ran (a
  // promotion killed between its renames left it there): it stays as the one to roll back
  // to. Otherwise the old previous build is set aside, not deleted, until the promotion is
  // complete.
  const bool had_active = occupied(active);
  std::optional<fs::path> aside;
  if (had_active && occupied(previous)) {
    aside = move_aside(previous);
    if (!aside) return false;  // nothing has changed yet
  }
  if (had_active && !move_slot(active, previous)) {
    if (aside) (void)move_slot(*aside, previous);
    return false;
  }
  if (!move_slot(pending, active)) {
    // Put everything back where it was; the pending build stays for a later attempt.
    if (had_active) (void)move_slot(previous, active);
    if (aside) (void)move_slot(*aside, previous);
    return false;
  }
  delete_asides(data_dir);
  return true;
}

void rollback_override(const fs::path& data_dir) {
  const fs::path active = data_dir / settings::kOverrideActive;
  const fs::path previous = data_dir / settings::kOverridePrevious;

  // The failed build is renamed away first (one step), never left half deleted in the slot.
  if (occupied(active) && !move_aside(active)) return;
  if (is_valid_studio_dir(previous)) (void)move_slot(previous, active);
  delete_asides(data_dir);
}

}  // namespace zefra
