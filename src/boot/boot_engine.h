#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "boot/boot_context.h"
#include "common/settings.h"
#include "report/failure.h"

namespace zefra {

/// Starts one detached boot run and returns at once. Any thread.
void boot_engine(BootContext ctx);
/// The same with other timings and addresses (tests).
void boot_engine(BootContext ctx, settings::BootSettings settings);
/// One boot run on the calling thread, from the pause to the final event.
void run_boot(const BootContext& ctx, const settings::BootSettings& settings);

}  // namespace zefra
