#include "report/file_report.h"

#include <string>

#include "report/failure_hint.h"

namespace zefra::report {

void FileReport::step(Step step) const {
  files_->write(LogStream::Shell, "step " + std::to_string(step_pct(step)) + "%: " +
                                      std::string(step_message(step)));
  if (next_) next_->step(step);
}

void FileReport::log(std::string_view line) const {
  files_->write(LogStream::Shell, line);
  if (next_) next_->log(line);
}

void FileReport::log_droppable(std::string_view line) const {
  // The file first: the page may drop the line, the file never does.
  files_->write(LogStream::Backend, line);
  if (next_) next_->log_droppable(line);
}

void FileReport::log_redrawn(std::string_view line, bool droppable) const {
  files_->write(droppable ? LogStream::Backend : LogStream::Shell, line);
  if (next_) next_->log_redrawn(line, droppable);
}

void FileReport::note(std::string_view line) const {
  files_->write(LogStream::Shell, line);
  if (next_) next_->note(line);
}

void FileReport::download(std::optional<std::uint8_t> pct, const DownloadProgress& progress) const {
  if (next_) next_->download(pct, progress);
}

void FileReport::error(const Failure& failure) const {
  files_->write(LogStream::Shell, "ERROR: " + failure.text);
  if (auto hint = failure_hint_text(failure, data_dir_)) {
    files_->write(LogStream::Shell, "hint: " + *hint);
  }
  if (next_) next_->error(failure);
}

void FileReport::ready(std::string_view url) const {
  files_->write(LogStream::Shell, "Studio ready at " + std::string(url));
  if (next_) next_->ready(url);
}

void FileReport::stopped(std::string_view reason) const {
  files_->write(LogStream::Shell, "The studio stopped unexpectedly (" + std::string(reason) + ").");
  if (next_) next_->stopped(reason);
}

}  // namespace zefra::report
