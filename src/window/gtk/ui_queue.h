#pragma once
// The one way other threads reach the UI thread: a locked FIFO drained by an idle source on
// the default GLib main context. Tasks posted by one thread run in the order posted.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zefra::window::gtk {

class UiQueue : public std::enable_shared_from_this<UiQueue> {
 public:
  /// Any thread. Queues `task` to run on the UI thread; false (task dropped) once closed.
  bool post(std::function<void()> task);
  /// UI thread. Drops every queued task and refuses new ones; for the end of the run.
  void close();

 private:
  static int drain(void* data);
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;  // an idle source is attached and will run
  bool closed_ = false;
};

}  // namespace zefra::window::gtk
