#pragma once
// The reader of a long-lived child's output (the backend's error stream): one thread of its
// own running the same poll loop and line splitter as run_child, owned by whoever holds the
// child (see Process::keep_output_pump), and joined when that owner lets it go.

#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "os/process/line_splitter.h"
#include "os/process/process.h"

namespace zefra::os {

class OutputPump {
 public:
  /// Starts the thread reading `stream` until it ends, handing each piece to `on_line` on
  /// that thread. Error: the system's text when no thread could be started.
  static std::expected<std::unique_ptr<OutputPump>, std::string> start(UniqueFd stream,
                                                                       LineSplitOptions split,
                                                                       LineSink on_line);
  /// Stops the reading: what the stream holds at that moment is still read and handed on
  /// (a child that has ended has written everything), then the thread is joined. Never
  /// waits for a writer that goes on.
  ~OutputPump();
  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;

 private:
  OutputPump(UniqueFd wake_read, UniqueFd wake_write);

  UniqueFd wake_read_, wake_write_;  // a byte on this pipe stops the loop
  std::thread thread_;
};

}  // namespace zefra::os
