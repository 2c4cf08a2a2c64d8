// The main dispatch queue: posting to the main thread, timers and signals for the Cocoa backend.

#include <dispatch/dispatch.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

#include "window/cocoa/foundation.h"
#include "window/cocoa/ui_queue.h"

namespace zefra::window::cocoa {
namespace {

/// A task for dispatch's C interface, freed after it ran.
struct Task {
  std::function<void()> run;
};

void run_task(void* context) {
  std::unique_ptr<Task> task(static_cast<Task*>(context));
  const AutoreleasePool pool;
  task->run();
}

struct Timer {
  std::function<void()> fire;
  bool cancelled = false;
};

void fire_timer(void* context) {
  std::unique_ptr<std::shared_ptr<Timer>> timer(static_cast<std::shared_ptr<Timer>*>(context));
  if ((*timer)->cancelled) return;
  const AutoreleasePool pool;
  (*timer)->fire();
}

struct SignalWatch {
  std::function<void()> on_signal;
};

void on_signal_source(void* context) {
  const AutoreleasePool pool;
  static_cast<SignalWatch*>(context)->on_signal();
}

// The signal is delivered to this handler instead of ending the process; the dispatch source
// sees it all the same. A handler (unlike SIG_IGN) is reset for the programs the shell starts.
void note_signal(int) {}

class DispatchMainQueue : public MainQueue {
 public:
  ~DispatchMainQueue() override { stop(); }

  bool post(std::function<void()> task) override {
    if (stopped_.load()) return false;
    dispatch_async_f(dispatch_get_main_queue(), new Task{std::move(task)}, &run_task);
    return true;
  }

  std::function<void()> after(std::chrono::milliseconds delay,
                              std::function<void()> fire) override {
    auto timer = std::make_shared<Timer>(Timer{std::move(fire)});
    const auto when = dispatch_time(
        DISPATCH_TIME_NOW,
        std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
    dispatch_after_f(when, dispatch_get_main_queue(), new std::shared_ptr<Timer>(timer),
                     &fire_timer);
    return [timer] { timer->cancelled = true; };
  }

  std::expected<void, std::string> watch_signals(std::span<const int> signals,
                                                 std::function<void()> on_signal) override {
    watch_ = std::make_unique<SignalWatch>(SignalWatch{std::move(on_signal)});
    for (int sig : signals) {
      struct sigaction action {};
      action.sa_handler = &note_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      if (::sigaction(sig, &action, nullptr) != 0) {
        return std::unexpected("cannot watch signal " + std::to_string(sig));
      }
      dispatch_source_t source = dispatch_source_create(
          DISPATCH_SOURCE_TYPE_SIGNAL, static_cast<uintptr_t>(sig), 0, dispatch_get_main_queue());
      if (source == nullptr) return std::unexpected("cannot watch signal " + std::to_string(sig));
      dispatch_set_context(source, watch_.get());
      dispatch_source_set_event_handler_f(source, &on_signal_source);
      dispatch_resume(source);
      sources_.push_back(source);
    }
    return {};
  }

  void stop() override {
    stopped_.store(true);
    for (dispatch_source_t source : sources_) {
      dispatch_source_cancel(source);
      dispatch_release(source);
    }
    sources_.clear();
  }

 private:
  std::atomic<bool> stopped_{false};
  std::unique_ptr<SignalWatch> watch_;
  std::vector<dispatch_source_t> sources_;
};

}  // namespace

std::unique_ptr<MainQueue> make_main_queue() { return std::make_unique<DispatchMainQueue>(); }

}  // namespace zefra::window::cocoa
