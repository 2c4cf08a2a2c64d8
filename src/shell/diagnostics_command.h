#pragma once
// The page command "diagnostics": the launcher's "Copy diagnostics" button asks for the
// report. Gathering it takes seconds (the environment's Python is asked, folders are
// walked), and page commands are answered on the UI thread, which must never wait: the first
// call starts the work on a thread of its own and answers {"ready": false}; the page asks
// again until the answer is {"ready": true, "text": "..."}.

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/diagnostics.h"
#include "shell/page_job.h"

namespace zefra {

class DiagnosticsCommand {
 public:
  /// `toolkit` and the folders `data_dir` and `resource_dir` (or why each is unknown) are
  /// handed on to every report.
  DiagnosticsCommand(std::optional<ToolkitVersions> toolkit,
                     std::expected<std::filesystem::path, std::string> data_dir,
                     std::expected<std::filesystem::path, std::string> resource_dir)
      : toolkit_(std::move(toolkit)),
        data_dir_(std::move(data_dir)),
        resource_dir_(std::move(resource_dir)) {}

  /// The answer to one "diagnostics" command. A finished report is answered once; the next
  /// call starts a fresh one. UI thread; never blocks.
  nlohmann::json answer();

 private:
  std::optional<ToolkitVersions> toolkit_;
  std::expected<std::filesystem::path, std::string> data_dir_;
  std::expected<std::filesystem::path, std::string> resource_dir_;
  PageJob job_;  // last: waits for a report still being gathered before the rest goes
};

}  // namespace zefra
