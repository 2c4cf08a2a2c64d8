#include "provision/self_test.h"

#include <csignal>
#include <system_error>
#include <vector>

#include "os/download_marks.h"
#include "os/process/bounded_run.h"

namespace zefra {
namespace {

bool killed(const os::ExitStatus& status) { return status.signal() == SIGKILL; }

std::string ended(const SelfTestTool& tool, const os::ExitStatus& status) {
  return tool.name + " (" + tool.program.string() + ") did not start: `--version` ended with " +
         status.to_string();
}

}  // namespace

std::expected<void, report::Failure> self_test_tools(const report::Reporter& report,
                                                     std::span<const SelfTestTool> tools,
                                                     os::HostOs host,
                                                     const ToolRunner& run,
                                                     const ToolRepair& repair) {
  for (const SelfTestTool& tool : tools) {
    auto first = run(tool.program);
    if (!first) {
      return std::unexpected(report::fail(tool.name + " (" + tool.program.string() +
                                          ") could not be started: " + first.error()));
    }
    if (first->success()) {
      report.log(tool.name + " starts (" + tool.program.string() + ")");
      continue;
    }
    if (!killed(*first) || host != os::HostOs::MacOS) {
      return std::unexpected(report::fail(ended(tool, *first)));
    }
    report.log("macOS stopped " + tool.name + " at its start (" + first->to_string() +
               "): clearing its download marks and signing it for this Mac");
    if (auto repaired = repair(tool.program); !repaired) {
      report.log("Could not prepare " + tool.name + ": " + repaired.error());
    }
    auto second = run(tool.program);
    if (second && second->success()) {
      report.log(tool.name + " starts now (" + tool.program.string() + ")");
      continue;
    }
    report::Failure failure = report::fail(
        second ? ended(tool, *second)
               : tool.name + " (" + tool.program.string() + ") could not be started: " +
                     second.error());
    failure.kind = report::FailureKind::ToolStopped;
    return std::unexpected(failure);
  }
  return {};
}

std::expected<void, report::Failure> self_test_runtime(
    const report::Reporter& report, const std::filesystem::path& runtime_dir,
    const std::filesystem::path& interpreter,
    const std::optional<std::filesystem::path>& ffmpeg_dir, os::HostOs host) {
  if (host != os::HostOs::MacOS) return {};
  std::vector<SelfTestTool> tools{{"Python", interpreter}};
  // uv and FFmpeg only when they were downloaded here (a machine's own were not).
  if (std::error_code ec; std::filesystem::is_regular_file(runtime_dir / "uv", ec)) {
    tools.push_back({"uv", runtime_dir / "uv"});
  }
  if (ffmpeg_dir) tools.push_back({"FFmpeg", *ffmpeg_dir / "ffmpeg"});
  return self_test_tools(report, tools, host, &run_tool_version,
                         &os::clear_download_marks_and_sign);
}

std::expected<os::ExitStatus, std::string> run_tool_version(
    const std::filesystem::path& program) {
  auto ran = os::run_bounded(os::make_command(program.string(), {"--version"}),
                                   std::chrono::seconds(30));
  if (!ran) return std::unexpected(ran.error());
  return ran->status;
}

}  // namespace zefra
