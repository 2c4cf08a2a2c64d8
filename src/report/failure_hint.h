#pragma once
// What the user can do about a failure: chosen by the failure's kind alone, shown under the
// unchanged error text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/host.h"
#include "report/failure.h"

namespace zefra::report {

/// The sentence shown under the error, or nothing for a failure of kind Other. Names the proxy
/// variables the downloads honour; for a full disk the data folder and the space needed when
/// known; for FFmpeg how to install the machine's own on `host`.
std::optional<std::string> failure_hint_text(
    const Failure& failure, const std::optional<std::filesystem::path>& data_dir,
    HostOs host = current_host().os);

/// "45.6 MB", "812 KB", "120 B": sizes in the page's units (powers of 1024).
std::string format_bytes(std::uint64_t bytes);

}  // namespace zefra::report
