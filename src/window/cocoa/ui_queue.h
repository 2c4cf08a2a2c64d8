#pragma once
// The main thread's queue: the dispatch half of the Cocoa backend (posting to the main thread,
// timers, signals). Its macOS form is Grand Central Dispatch's main queue (ui_queue_macos.cpp);
// the tests drive the backend with one of their own.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace zefra::window::cocoa {

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  /// Any thread. Queues `task` on the main thread; false once stopped.
  virtual bool post(std::function<void()> task) = 0;
  /// Main thread. Runs `fire` after `delay`; the result cancels it.
  virtual std::function<void()> after(std::chrono::milliseconds delay,
                                      std::function<void()> fire) = 0;
  /// Main thread. Each of `signals` runs `on_signal` on the main thread.
  virtual std::expected<void, std::string> watch_signals(std::span<const int> signals,
                                                         std::function<void()> on_signal) = 0;
  /// Main thread. No more tasks or signals from now on.
  virtual void stop() = 0;
};

/// The main dispatch queue (macOS only).
std::unique_ptr<MainQueue> make_main_queue();

}  // namespace zefra::window::cocoa
