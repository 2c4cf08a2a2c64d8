#pragma once
// A Reporter that writes every event into the log files before handing it on to another
// Reporter (the launcher page): the file gets each backend line even when the page, under a
// flood, drops it.

#include <filesystem>
#include <memory>
#include <optional>

#include "report/log_files.h"
#include "report/reporter.h"

namespace zefra::report {

class FileReport final : public Reporter {
 public:
  /// `next` may be null (only the files then). `data_dir` picks the error hints' wording.
  FileReport(std::shared_ptr<LogFiles> files, std::shared_ptr<const Reporter> next,
             std::optional<std::filesystem::path> data_dir)
      : files_(std::move(files)), next_(std::move(next)), data_dir_(std::move(data_dir)) {}

  void step(Step step) const override;
  void log(std::string_view line) const override;
  void log_droppable(std::string_view line) const override;
  /// Into the file as any line of its stream (the file keeps every redraw; rotation bounds
  /// it); `next` gets it as a redrawn line.
  void log_redrawn(std::string_view line, bool droppable) const override;
  void note(std::string_view line) const override;
  /// Progress readings go on to `next` only: each download's summary is a log line of its own.
  void download(std::optional<std::uint8_t> pct, const DownloadProgress& progress) const override;
  void error(const Failure& failure) const override;
  void ready(std::string_view url) const override;
  void stopped(std::string_view reason) const override;

 private:
  std::shared_ptr<LogFiles> files_;
  std::shared_ptr<const Reporter> next_;
  std::optional<std::filesystem::path> data_dir_;
};

}  // namespace zefra::report
