#pragma once
// Keeps a runtime repair and boot runs apart: the repair waits until every running boot run
// has ended before it removes anything, and a boot run asked for while a repair is under way
// is dropped (the repair's own run follows).

#include <condition_variable>
#include <mutex>

namespace zefra {

/// Every member may be called from any thread.
class RuntimeGate {
 public:
  /// A boot run begins: false (and nothing counted) while a repair is under way.
  bool enter_run();
  void leave_run();
  /// Claims the one repair; false when a repair is already under way.
  bool try_begin_repair();
  /// True while a boot run is counted.
  bool runs_running();
  /// Blocks until no boot run is counted.
  void wait_for_runs_to_end();
  void end_repair();

 private:
  std::mutex mutex_;
  std::condition_variable runs_ended_;
  int runs_ = 0;
  bool repairing_ = false;
};

}  // namespace zefra
