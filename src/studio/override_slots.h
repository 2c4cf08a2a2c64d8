#pragma once
// Promotion and rollback between the override slots of the data folder. Never fail: a step
// that cannot be done leaves the slots as they were before the operation (a promotion) or
// as far as it got (a rollback). Every move is a rename made durable at once, and no build is
// deleted before its replacement is in place, so a kill at any point leaves a build to run.

#include <filesystem>

namespace zefra {

/// Promotes studio_override_pending to studio_override, keeping the former active build as
/// studio_override_prev; the former previous build is deleted only after the promotion.
/// True when this call promoted a build.
bool apply_pending_override(const std::filesystem::path& data_dir);
/// Drops studio_override and restores a usable studio_override_prev.
void rollback_override(const std::filesystem::path& data_dir);

}  // namespace zefra
