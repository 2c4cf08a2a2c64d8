#pragma once
// One piece of work a page command starts on a thread of its own: page commands are answered
// on the UI thread, which must never wait (gathering the diagnostics takes seconds; saving the
// network settings may wait for the keyring). The command answers at once and the page asks
// again until the work's answer is there.

#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace zefra {

class PageJob {
 public:
  PageJob() = default;
  /// Waits for work still under way.
  ~PageJob();
  PageJob(const PageJob&) = delete;
  PageJob& operator=(const PageJob&) = delete;

  enum class State { Idle, Running, Done };
  struct Poll {
    State state = State::Idle;
    nlohmann::json answer;  // the work's answer, when Done
  };

  /// Starts `work` on a thread of its own; false when work is already running, an error when
  /// no thread could be made. UI thread.
  std::expected<bool, std::string> start(std::function<nlohmann::json()> work);
  /// Where the work is; a finished answer is given once, and the job is idle again after it.
  /// UI thread; never waits for the work.
  Poll poll();

 private:
  std::mutex mutex_;
  bool running_ = false;
  std::optional<nlohmann::json> done_;
  std::thread worker_;
};

}  // namespace zefra
