#include "shell/page_job.h"

#include <system_error>

namespace zefra {

PageJob::~PageJob() {
  if (worker_.joinable()) worker_.join();
}

std::expected<bool, std::string> PageJob::start(std::function<nlohmann::json()> work) {
  std::lock_guard lock(mutex_);
  if (running_) return false;
  // The last worker has finished (done_ was set before running_ went false): join it before
  // its handle is reused.
  if (worker_.joinable()) worker_.join();
  done_.reset();
  try {
    worker_ = std::thread([this, work = std::move(work)] {
      nlohmann::json answer = work();
      std::lock_guard done_lock(mutex_);
      done_ = std::move(answer);
      running_ = false;
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  running_ = true;
  return true;
}

PageJob::Poll PageJob::poll() {
  std::lock_guard lock(mutex_);
  if (running_) return {State::Running, nullptr};
  if (!done_) return {State::Idle, nullptr};
  Poll out{State::Done, std::move(*done_)};
  done_.reset();
  return out;
}

}  // namespace zefra
