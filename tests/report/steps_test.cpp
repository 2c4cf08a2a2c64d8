#include "report/steps.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zefra::report {
namespace {

// Every step has its row, and what is asked of a step (its place, its message, the part of
// the bar its downloads move through) is what its row says: the span runs to the next row.
TEST(StepTable, EachStepsPlaceMessageAndSpanComeFromItsRow) {
  const auto table = step_table();
  std::set<Step> covered;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const StepRow& row = table[i];
    SCOPED_TRACE(std::string(row.message));
    covered.insert(row.step);
    EXPECT_EQ(&step_row(row.step), &row);
    EXPECT_EQ(step_pct(row.step), row.pct);
    EXPECT_EQ(step_message(row.step), row.message);
    EXPECT_EQ(step_span(row.step).from, row.pct);
    EXPECT_EQ(step_span(row.step).to, i + 1 < table.size() ? table[i + 1].pct : row.pct);
  }
  for (int s = static_cast<int>(Step::RepairingRuntime); s <= static_cast<int>(Step::Ready); ++s) {
    EXPECT_TRUE(covered.contains(static_cast<Step>(s))) << "no row for step " << s;
  }
  // The bar starts empty (a repair) and ends full (the studio shows).
  EXPECT_EQ(table.front().pct, 0);
  EXPECT_EQ(table.back().step, Step::Ready);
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
