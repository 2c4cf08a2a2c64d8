#pragma once
// The steps of a boot run as the launcher shows them: each step's place on the progress bar
// and its message come from the one table in steps.cpp. A new step is a row there, the code
// that reports it, and the table's test.

#include <cstdint>
#include <span>
#include <string_view>

namespace zefra::report {

enum class Step {
  RepairingRuntime,        // "Repair runtime" empties the bar before its boot run
  PreparingRuntime,        // first launch: the private runtime is set up
  DownloadingUv,           // the Python manager's download moves the bar to the next step
  InstallingPython,
  RuntimeReady,            // later launches: the runtime is there already
  InstallingTorch,
  InstallingRequirements,
  DownloadingFfmpeg,       // FFmpeg's downloads move the bar to the next step
  LaunchingServer,
  Ready,
};

struct StepRow {
  Step step;
  std::uint8_t pct;
  std::string_view message;
};

/// Every step, in the order of the bar (ascending percentages).
std::span<const StepRow> step_table();

const StepRow& step_row(Step step);
inline std::uint8_t step_pct(Step step) { return step_row(step).pct; }
inline std::string_view step_message(Step step) { return step_row(step).message; }

/// The part of the bar a step's downloads move through: from the step's own percentage to
/// the next step's.
struct BarSpan {
  std::uint8_t from = 0;
  std::uint8_t to = 0;
};
BarSpan step_span(Step step);

}  // namespace zefra::report
