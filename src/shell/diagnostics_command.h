#pragma once
// The page command "diagnostics": the launcher's "Copy diagnostics" button asks for the
// report. Gathering it takes seconds (the environment's Python is asked, folders are
// walked), and page commands are answered on the UI thread, which must never wait: the first
// call starts the work on a thread of its own and answers {"ready": false}; the page asks
// again until the answer is {"ready": true, "text": "..."}.

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "platform/window/window_shell.h"
#include "shell/diagnostics.h"

namespace zefra {

class DiagnosticsCommand {
 public:
  /// `toolkit` is handed on to every report.
  explicit DiagnosticsCommand(std::optional<ToolkitVersions> toolkit)
      : toolkit_(std::move(toolkit)) {}
  /// Waits for a report still being gathered.
  ~DiagnosticsCommand();
  DiagnosticsCommand(const DiagnosticsCommand&) = delete;
  DiagnosticsCommand& operator=(const DiagnosticsCommand&) = delete;

  /// The answer to one "diagnostics" command for the window of `app`. A finished report is
  /// answered once; the next call starts a fresh one. UI thread; never blocks.
  nlohmann::json answer(const platform::AppHandle& app);

 private:
  std::optional<ToolkitVersions> toolkit_;
  std::mutex mutex_;
  std::optional<std::string> done_;
  bool running_ = false;
  std::thread worker_;
};

}  // namespace zefra
