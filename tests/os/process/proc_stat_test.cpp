#include "os/process/proc_stat.h"

#include <gtest/gtest.h>

namespace zefra::os {
namespace {

// The place of a process from its stat line: the program name may hold blanks and
// parentheses; a field that is not a number leaves the process out instead of ending the
// shell (it threw before), and so does a pid no process can have.
TEST(ProcStat, PlacesFromStatLines) {
  struct Case {
    const char* line;
    std::optional<ProcessPlace> place;
  } cases[] = {
      {"42 (python3) S 1 42 42 0 -1 4194560 ...", ProcessPlace{42, 1, 42, 42, false}},
      {"42 (a) b) (c) Z 7 8 9", ProcessPlace{42, 7, 8, 9, true}},
      {"42 (x)\tR\t0\t0\t0\n", ProcessPlace{42, 0, 0, 0, false}},
      {"42 (x) S one 2 3", std::nullopt},
      {"42 (x) S 1 2 3x", std::nullopt},
      {"42 (x) S 1 2 99999999999", std::nullopt},
      {"42 (x) S 1 2", std::nullopt},
      {"42 x S 1 2 3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = place_from_stat(42, c.line);
    ASSERT_EQ(got.has_value(), c.place.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->parent, c.place->parent) << c.line;
    EXPECT_EQ(got->group, c.place->group) << c.line;
    EXPECT_EQ(got->session, c.place->session) << c.line;
    EXPECT_EQ(got->ended, c.place->ended) << c.line;
  }
  EXPECT_EQ(parse_pid("1234"), 1234);
  for (const char* bad : {"", "0", "-5", "+5", "12a", "self", "4294967298", " 7"}) {
    EXPECT_EQ(parse_pid(bad), std::nullopt) << bad;
  }
  // The start time is field 22.
  const auto fields = stat_fields("9 (n) S 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 123456 0 0");
  ASSERT_TRUE(fields);
  ASSERT_GE(fields->size(), 20u);
  EXPECT_EQ((*fields)[19], "123456");
}

}  // namespace
}  // namespace zefra::os
