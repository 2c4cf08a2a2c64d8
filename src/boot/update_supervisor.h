#pragma once
// The update supervisor: once a boot run has its backend up, it watches that backend and
// restarts it when it asks to be (exit code 42), promoting a staged update first and rolling
// it back when it does not start.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "boot/boot_context.h"
#include "common/settings.h"
#include "report/failure.h"

namespace zefra {

/// Starts the detached supervisor thread that restarts a backend exiting with code 42, for
/// boot run number `boot_run`; any other end brings the launcher back with the stopped screen
/// (Reporter::stopped). It ends when the application shuts down or a later boot run begins. An
/// error only when the thread could not be created.
std::expected<void, report::Failure> start_update_supervisor(
    BootContext ctx, std::filesystem::path packaged_dir, std::filesystem::path data_dir,
    std::filesystem::path runtime_dir, std::filesystem::path interpreter,
    std::optional<std::filesystem::path> ffmpeg_dir, std::uint16_t port,
    settings::BootSettings settings, std::uint64_t boot_run);

}  // namespace zefra
