#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/readiness_bell.h"
#include "os/host_os.h"
#include "os/process/process.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

/// The variables a backend on `os` gets on top of the inherited environment, in order.
std::vector<std::pair<std::string, std::string>> backend_environment(
    os::HostOs os, const std::filesystem::path& studio_dir,
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& ffmpeg_dir);

/// A free loopback port: "Port bind failed: {}" / "local_addr failed: {}".
std::expected<std::uint16_t, report::Failure> pick_free_port();

/// True when 127.0.0.1:port can be bound now (nobody listens on it).
bool port_is_free(std::uint16_t port);

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

/// Starts `program -m uvicorn backend.server:app --host 127.0.0.1 --port N` in `studio_dir`
/// with the ZEFRA_* variables on top of the inherited environment; its standard error is
/// forwarded to the launcher log by an output pump the returned handle owns (lines dropped
/// under a flood rather than holding the backend up), which rings `bell` on every line; the
/// pump is joined when the handle goes (the backend slot drops it). `network_env` (the proxy,
/// NO_PROXY and certificates for the studio's own downloads, and the start's session secret)
/// goes on top. Error: "Failed to
/// spawn uvicorn backend: {}".
std::expected<os::Process, report::Failure> spawn_backend_process(
    std::shared_ptr<const report::Reporter> report, const std::filesystem::path& program,
    const std::filesystem::path& studio_dir, const std::filesystem::path& data_dir,
    const std::optional<std::filesystem::path>& ffmpeg_dir, std::uint16_t port,
    std::shared_ptr<ReadinessBell> bell = nullptr, const EnvPairs& network_env = {});

}  // namespace zefra
