#pragma once
// Scripts for the pages, batched: everything waiting when the UI thread wakes is evaluated
// as one script per window, and a window's next batch is taken only once its page has run the
// previous one (or a while has passed). A page slower than the program's output therefore
// holds the scripts in the bounded queue, where backend log lines may be dropped and other
// callers wait for room, instead of in an unbounded message queue inside the web engine.
// No window toolkit here: the shell hands in its UI loop's posting and timer.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "window/script_queue.h"

namespace zefra::window {

/// What the batches need of the UI thread's event loop; each window shell provides it.
struct UiLoop {
  /// Any thread. Queues `task` to run on the UI thread; false (task dropped) once the loop has
  /// ended.
  std::function<bool(std::function<void()>)> post;
  /// UI thread. Runs `fire` once on the UI thread after `delay`; calling the returned function
  /// (UI thread, before `fire` ran) cancels it.
  std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>
      after;
};

class EvalBatches : public std::enable_shared_from_this<EvalBatches> {
 public:
  /// UI thread. Hands `script` to the page of window `label`; calls `done` once the page has
  /// run it, or at once when there is no such window. `done` may be called more than once;
  /// only the first call counts.
  using Deliver =
      std::function<void(const std::string& label, std::string script, std::function<void()> done)>;

  /// UI thread, once. `capacity_bytes` bounds the waiting scripts and `batch_bytes` one batch
  /// (a page parses a batch in one go: its cost in the web process grows with its size); a
  /// batch not done after `patience` is treated as done, so a page that hangs cannot stop the
  /// flow for good.
  static std::shared_ptr<EvalBatches> create(UiLoop ui, std::size_t capacity_bytes,
                                             std::size_t batch_bytes, Deliver deliver,
                                             std::chrono::milliseconds patience);

  /// Any thread.
  ScriptQueue& queue() { return *queue_; }

 private:
  EvalBatches(UiLoop ui, Deliver deliver, std::chrono::milliseconds patience)
      : ui_(std::move(ui)), deliver_(std::move(deliver)), patience_(patience) {}
  /// UI thread: takes what waits and hands it out.
  void pump();
  void wake();

  UiLoop ui_;
  Deliver deliver_;
  std::chrono::milliseconds patience_;
  std::unique_ptr<ScriptQueue> queue_;
  int in_flight_ = 0;  // batches handed out and not yet done; UI thread only
};

}  // namespace zefra::window
