#pragma once
// What the launcher page was last told, kept so that a launcher document loaded again (its
// web process ended, the studio page's web process ended, the backend died) shows the same
// state: the last step, the last download figures, the last error with everything it carried,
// and the newest log lines. Fed by the page bridge (shell/boot_event.cpp) with every event it
// hands to the page; read when the page asks for its state on load (the `launcher_state` page
// command) and when the window shell gives up on the page.
//
// Every member may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/boot_event.h"

namespace zefra {

class LauncherMemory {
 public:
  /// How many of the newest log lines are kept.
  static constexpr std::size_t kKeptLines = 200;

  /// Keeps what `event` changes on the page. An event with an error or the stopped screen is
  /// kept whole (every member but its log line, which joins the lines); an event with a
  /// message is the step; an event with download figures and no message updates the step's
  /// figures.
  void record(const BootEvent& event);
  /// Forgets everything: a new boot run starts on a page the user has reset.
  void start_afresh();

  /// The events that bring a fresh launcher document to the state recorded, in the order
  /// they were recorded: the log lines one event each, then the step, its download figures
  /// and the error, without their log lines. The studio's address is left out once an error
  /// came after it (the studio is gone, the page must stay).
  std::vector<BootEvent> replay() const;
  /// One paragraph for a native message: the last error and its hint, else the last step and
  /// its percentage; empty when nothing was recorded.
  std::string summary() const;

 private:
  std::string summary_text() const;
  struct Kept {
    BootEvent event;
    std::uint64_t order = 0;
  };

  mutable std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::deque<std::string> lines_;
  bool last_redrawn_ = false;  // the newest line is replaced by the next one
  std::optional<Kept> step_;
  std::optional<Kept> download_;
  std::optional<Kept> error_;
};

/// The memory of this process's launcher page. The page bridge is reached from every thread
/// with only the application handle, and the shell shows one launcher page, in window "main".
LauncherMemory& launcher_memory();

/// The script that hands `events` (LauncherMemory::replay) to the launcher page as one state:
/// a call of window.__onLauncherReplay with a JSON array of boot events.
std::string launcher_replay_script(const std::vector<BootEvent>& events);

}  // namespace zefra
