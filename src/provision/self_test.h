#pragma once
// The check after provisioning that every downloaded program starts: Python, uv and FFmpeg
// each run with --version. macOS 15 and later can kill a freshly downloaded interpreter or
// tool at its first start (provenance and code-signing checks; users of comparable apps see
// uv's Python and FFmpeg die with SIGKILL). One ended by SIGKILL on macOS has its download
// marks cleared and an ad-hoc signature applied, then runs once more; a second failure is a
// ToolStopped failure with its own hint. The decisions are here; running a program and the
// repair itself are passed in (os/download_marks.h on a Mac), so every path is tested
// with fake runs on any machine.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "os/host_os.h"
#include "os/process/process.h"
#include "report/failure.h"
#include "report/reporter.h"

namespace zefra {

struct SelfTestTool {
  std::string name;               // "Python", "uv", "FFmpeg": shown to the user
  std::filesystem::path program;  // run with --version
};

/// Runs `program --version` and says how it ended; an error when it could not be started.
using ToolRunner =
    std::function<std::expected<os::ExitStatus, std::string>(const std::filesystem::path&)>;
/// Clears `program`'s download marks and signs it ad hoc.
using ToolRepair =
    std::function<std::expected<void, std::string>(const std::filesystem::path& program)>;

/// Runs each tool in order, logging what it did; the first tool that does not start ends the
/// test with its failure. `host` decides whether a SIGKILL is repaired (macOS only).
std::expected<void, report::Failure> self_test_tools(const report::Reporter& report,
                                                     std::span<const SelfTestTool> tools,
                                                     os::HostOs host,
                                                     const ToolRunner& run,
                                                     const ToolRepair& repair);

/// After a first provisioning on `host`: Python (`interpreter`), runtime_dir/uv and, when
/// downloaded, `ffmpeg_dir`/ffmpeg, with the real runner and repair. Only macOS stops
/// downloaded programs at their start, so elsewhere nothing is run.
std::expected<void, report::Failure> self_test_runtime(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    const std::filesystem::path& interpreter,
    const std::optional<std::filesystem::path>& ffmpeg_dir,
    os::HostOs host = os::kHostOs);

/// The real runner: `program --version` with its output dropped, within a deadline.
std::expected<os::ExitStatus, std::string> run_tool_version(
    const std::filesystem::path& program);

}  // namespace zefra
