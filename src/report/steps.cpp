#include "report/steps.h"

#include <array>
#include <cstdlib>

namespace zefra::report {
namespace {

constexpr std::array kSteps{
    StepRow{Step::RepairingRuntime, 0, "Repairing local AI runtime..."},
    StepRow{Step::PreparingRuntime, 8, "Preparing isolated local AI runtime (first launch only)..."},
    StepRow{Step::DownloadingUv, 12, "Downloading portable Python manager (uv)..."},
    StepRow{Step::InstallingPython, 24, "Installing portable Python 3.12..."},
    StepRow{Step::RuntimeReady, 40, "Local AI runtime ready..."},
    StepRow{Step::InstallingTorch, 42, "Installing PyTorch GPU/MPS runtime..."},
    StepRow{Step::InstallingRequirements, 68, "Installing studio server dependencies..."},
    StepRow{Step::DownloadingFfmpeg, 78, "Downloading portable FFmpeg + FFprobe..."},
    StepRow{Step::LaunchingServer, 86, "Launching local GPU server..."},
    StepRow{Step::Ready, 100, "Ready"},
};

constexpr std::size_t index_of(Step step) {
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    if (kSteps[i].step == step) return i;
  }
  return kSteps.size();
}

// Every step has exactly one row, and the bar only moves forward.
constexpr bool table_is_sound() {
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    if (index_of(kSteps[i].step) != i) return false;
    if (i > 0 && kSteps[i - 1].pct >= kSteps[i].pct) return false;
  }
  return index_of(Step::Ready) == kSteps.size() - 1;
}
static_assert(table_is_sound());

}  // namespace

std::span<const StepRow> step_table() {
  return kSteps;
}

const StepRow& step_row(Step step) {
  const std::size_t i = index_of(step);
  if (i == kSteps.size()) std::abort();  // unreachable: the table covers every step
  return kSteps[i];
}

BarSpan step_span(Step step) {
  const std::size_t i = index_of(step);
  const std::uint8_t to = i + 1 < kSteps.size() ? kSteps[i + 1].pct : kSteps[i].pct;
  return BarSpan{kSteps[i].pct, to};
}

}  // namespace zefra::report
