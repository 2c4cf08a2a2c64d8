#pragma once
// The scripts on their way from the program's threads to the pages, with a limit on how much
// may wait. Whoever pushes says what happens when the limit is reached: the caller waits for
// room (nothing is lost: provisioning output, steps, errors, the final event), or the oldest
// droppable scripts still waiting are dropped and replaced by one notice saying how many
// (the backend's log, which must never be held up by a slow page). The consumer takes
// everything waiting at once, joined into one script per window.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "window/window_shell.h"

namespace zefra::window {

/// Thread-safe. The consumer is one thread (the UI thread); any thread may push.
class ScriptQueue {
 public:
  /// `capacity_bytes`: the most script text (plus a small per-script overhead) that may wait.
  /// `wake`: called, outside the lock, by the push that finds the consumer idle; the consumer
  /// then owes one take(). `max_take_bytes`: the most script text one take() hands out (at
  /// least one script), so that a page is never given one huge script to parse at once.
  ScriptQueue(std::size_t capacity_bytes, std::function<void()> wake,
              std::chrono::milliseconds max_wait = std::chrono::seconds(10),
              std::size_t max_take_bytes = SIZE_MAX);

  /// Any thread. Queues `script` for window `label`. `notice` null: waits while the queue is
  /// full (never on the consumer's own thread, and at most `max_wait`: a page that stops
  /// taking scripts must not stop the program; past it the script is queued anyway, so only
  /// such a script, one per waiting thread at a time, goes over the limit). `notice` set:
  /// never waits; when full, the
  /// oldest droppable scripts waiting (or this one) are dropped, and `notice(n)` takes the
  /// place of the first of them when taken. False once closed.
  bool push(std::string label, std::string script, DropNotice notice = nullptr);

  struct Batch {
    std::string label;
    std::string script;
    std::size_t scripts = 0;  // how many scripts (a drop notice included) it joins
  };
  /// Consumer. The oldest scripts waiting, up to the take limit, one batch per window label in
  /// the order each label first appears; each script runs in its own try block, so one that
  /// throws does not stop the ones after it. An empty result leaves the consumer idle: the
  /// next push wakes it; until then the consumer takes again whenever it is ready.
  std::vector<Batch> take();
  /// Any thread. Drops everything, wakes waiting callers and refuses new scripts.
  void close();
  /// The thread that calls take(); pushes from it never wait. Set before the first push.
  void set_consumer(std::thread::id id);

 private:
  struct Entry {
    std::string label;
    std::string script;
    DropNotice notice = nullptr;  // set for droppable scripts and for the drop marker
    std::size_t dropped = 0;      // > 0: this entry is the drop marker
    std::size_t cost() const;
  };
  bool full_for(std::size_t cost) const;
  void drop_oldest_droppable();

  const std::size_t capacity_;
  const std::function<void()> wake_;
  const std::chrono::milliseconds max_wait_;
  const std::size_t max_take_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<Entry> entries_;
  std::size_t bytes_ = 0;
  std::optional<std::size_t> marker_;  // index of the drop marker in entries_, if any
  bool consumer_busy_ = false;         // woken and not yet found the queue empty
  bool closed_ = false;
  std::thread::id consumer_;
};

}  // namespace zefra::window
