#include "studio/override_slots.h"

#include <system_error>

#include "common/fs_util.h"
#include "common/settings.h"
#include "studio/studio_dirs.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// Slot moves are best effort: a failure leaves the slots as they are and the caller goes on
// to the next step, so every error code is deliberately dropped here.
bool remove_slot(const fs::path& slot) {
  std::error_code ec;
  fs::remove_all(slot, ec);
  return !ec;
}

bool move_slot(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

}  // namespace

bool apply_pending_override(const fs::path& data_dir) {
  const fs::path pending = data_dir / settings::kOverridePending;
  const fs::path active = data_dir / settings::kOverrideActive;
  const fs::path previous = data_dir / settings::kOverridePrevious;

  if (!is_valid_studio_dir(pending)) return false;
  if (exists_follow(previous)) remove_slot(previous);
  // Keep the build being replaced as the one to roll back to; if it cannot be moved aside
  // it has to go, or the promotion below could never succeed.
  if (exists_follow(active) && !move_slot(active, previous)) remove_slot(active);
  return move_slot(pending, active);
}

void rollback_override(const fs::path& data_dir) {
  const fs::path active = data_dir / settings::kOverrideActive;
  const fs::path previous = data_dir / settings::kOverridePrevious;

  if (exists_follow(active)) remove_slot(active);
  if (exists_follow(previous) && is_valid_studio_dir(previous)) move_slot(previous, active);
}

}  // namespace zefra
