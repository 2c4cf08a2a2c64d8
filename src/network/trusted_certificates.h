#pragma once
// The certificates handed to curl, uv and the backend when the user adds a file of their own
// (an inspecting proxy's authority): one PEM file holding the system's store and that file,
// since the programs take a single file that replaces their store rather than adding to it.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zefra::network {

/// Where the system keeps its store as one PEM file, in the order looked at.
const std::vector<std::filesystem::path>& system_certificate_files();

/// Writes `system store + extra` to `target` (durably, replaced only when it changed) and
/// returns it. The system's store is the first of `system_files` that exists (none is fine:
/// the extra file alone). Errors are sentences naming the file that could not be used.
std::expected<std::filesystem::path, std::string> prepare_certificate_bundle(
    const std::filesystem::path& extra, const std::filesystem::path& target,
    const std::vector<std::filesystem::path>& system_files = system_certificate_files());

}  // namespace zefra::network
