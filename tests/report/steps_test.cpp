#include "report/steps.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zefra::report {
namespace {

// The launcher, the log and the tests read these exact places on the bar; a new step is a new
// row here too.
TEST(StepTable, EveryStepHasItsPlaceOnTheBarAndItsMessage) {
  struct Row {
    Step step;
    int pct;
    const char* message;
    BarSpan span;
  } rows[] = {
      {Step::RepairingRuntime, 0, "Repairing local AI runtime...", {0, 8}},
      {Step::PreparingRuntime, 8, "Preparing isolated local AI runtime (first launch only)...",
       {8, 12}},
      {Step::DownloadingUv, 12, "Downloading portable Python manager (uv)...", {12, 24}},
      {Step::InstallingPython, 24, "Installing portable Python 3.12...", {24, 40}},
      {Step::RuntimeReady, 40, "Local AI runtime ready...", {40, 42}},
      {Step::InstallingTorch, 42, "Installing PyTorch GPU/MPS runtime...", {42, 68}},
      {Step::InstallingRequirements, 68, "Installing studio server dependencies...", {68, 78}},
      {Step::DownloadingFfmpeg, 78, "Downloading portable FFmpeg + FFprobe...", {78, 86}},
      {Step::LaunchingServer, 86, "Launching local GPU server...", {86, 100}},
      {Step::Ready, 100, "Ready", {100, 100}},
  };
  ASSERT_EQ(step_table().size(), std::size(rows));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message);
    EXPECT_EQ(step_pct(r.step), r.pct);
    EXPECT_EQ(step_message(r.step), r.message);
    EXPECT_EQ(step_span(r.step).from, r.span.from);
    EXPECT_EQ(step_span(r.step).to, r.span.to);
  }
}

TEST(StepTable, TheBarOnlyMovesForwardAndNoStepRepeats) {
  std::set<Step> seen;
  int last = -1;
  for (const auto& row : step_table()) {
    EXPECT_GT(row.pct, last) << row.message;
    last = row.pct;
    EXPECT_TRUE(seen.insert(row.step).second) << row.message;
    EXPECT_FALSE(row.message.empty());
  }
  EXPECT_EQ(last, 100);
}

}  // namespace
}  // namespace zefra::report
