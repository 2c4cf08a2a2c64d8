#include "shell/diagnostics_command.h"

namespace zefra {

nlohmann::json DiagnosticsCommand::answer() {
  PageJob::Poll poll = job_.poll();
  if (poll.state == PageJob::State::Done) {
    return nlohmann::json{{"ready", true}, {"text", std::move(poll.answer)}};
  }
  if (poll.state == PageJob::State::Running) return nlohmann::json{{"ready", false}};
  DiagnosticsInputs inputs{data_dir_, std::nullopt, toolkit_};
  if (resource_dir_) inputs.resource_dir = *resource_dir_;
  auto started = job_.start(
      [inputs = std::move(inputs)] { return nlohmann::json(diagnostics_report(inputs)); });
  if (!started) {
    return nlohmann::json{{"error", "cannot gather the diagnostics: " + started.error()}};
  }
  return nlohmann::json{{"ready", false}};
}

}  // namespace zefra
