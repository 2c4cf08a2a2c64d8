#include "shell/diagnostics_command.h"

#include <system_error>

namespace zefra {

DiagnosticsCommand::~DiagnosticsCommand() {
  if (worker_.joinable()) worker_.join();
}

nlohmann::json DiagnosticsCommand::answer() {
  std::lock_guard lock(mutex_);
  if (done_) {
    nlohmann::json reply{{"ready", true}, {"text", std::move(*done_)}};
    done_.reset();
    return reply;
  }
  if (running_) return nlohmann::json{{"ready", false}};
  // The last worker has finished (done_ was set before running_ went false): join it before
  // its handle is reused.
  if (worker_.joinable()) worker_.join();
  DiagnosticsInputs inputs{data_dir_, std::nullopt, toolkit_};
  if (resource_dir_) inputs.resource_dir = *resource_dir_;
  try {
    worker_ = std::thread([this, inputs = std::move(inputs)] {
      std::string text = diagnostics_report(inputs);
      std::lock_guard done_lock(mutex_);
      done_ = std::move(text);
      running_ = false;
    });
  } catch (const std::system_error& e) {
    return nlohmann::json{{"error", std::string("cannot gather the diagnostics: ") + e.what()}};
  }
  running_ = true;
  return nlohmann::json{{"ready", false}};
}

}  // namespace zefra
