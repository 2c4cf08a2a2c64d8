#pragma once
// Promotion and rollback between the override slots of the data folder. Never fail: every
// file-system error is ignored at the step where it happens.

#include <filesystem>

namespace zefra {

/// Promotes studio_override_pending to studio_override, keeping the former active build as
/// studio_override_prev. True when this call promoted a build.
bool apply_pending_override(const std::filesystem::path& data_dir);
/// Drops studio_override and restores a usable studio_override_prev.
void rollback_override(const std::filesystem::path& data_dir);

}  // namespace zefra
