// The studio's remembered port: the rule a launch applies to the memory, the search for a new
// port, and the file.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "backend/studio_port.h"
#include "common/settings.h"
#include "support/scratch.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;

struct AfterCase {
  const char* name;
  std::optional<PortMemory> before;
  std::uint16_t used;
  PortMemory after;
};

TEST(StudioPort, MemoryAfterALaunch) {
  const AfterCase cases[] = {
      {"first launch", std::nullopt, 27182, {27182, 0}},
      {"remembered port used", PortMemory{27182, 0}, 27182, {27182, 0}},
      {"remembered port free again", PortMemory{27182, 2}, 27182, {27182, 0}},
      {"taken once", PortMemory{27182, 0}, 27183, {27182, 1}},
      {"taken twice", PortMemory{27182, 1}, 27190, {27182, 2}},
      {"taken a third time", PortMemory{27182, 2}, 27183, {27183, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(port_memory_after(c.before, c.used, 3), c.after) << c.name;
  }
}

TEST(StudioPort, NewPortIsTheFirstUsableOutsideTheEphemeralRange) {
  const os::PortRange linux_range{32768, 60999};
  const auto all = [](std::uint16_t) { return true; };
  EXPECT_EQ(first_port_outside(linux_range, 27182, std::nullopt, all, 8), 27182);
  // A first port inside the range: the search goes past its end.
  EXPECT_EQ(first_port_outside(linux_range, 40000, std::nullopt, all, 8), 61000);
  // Past 65535 it goes on from 1024.
  const os::PortRange mac_range{49152, 65535};
  EXPECT_EQ(first_port_outside(mac_range, 50000, std::nullopt, all, 8), 1024);
  // The port given up is never chosen again.
  EXPECT_EQ(first_port_outside(linux_range, 27182, std::uint16_t{27182}, all, 8), 27183);
  // Taken ports are passed over; tries count only the ports asked.
  std::set<std::uint16_t> asked;
  const auto taken_below_27185 = [&](std::uint16_t p) {
    asked.insert(p);
    return p >= 27185;
  };
  EXPECT_EQ(first_port_outside(linux_range, 27182, std::nullopt, taken_below_27185, 8), 27185);
  EXPECT_EQ(asked, (std::set<std::uint16_t>{27182, 27183, 27184, 27185}));
  EXPECT_EQ(first_port_outside(linux_range, 27182, std::nullopt, taken_below_27185, 3),
            std::nullopt);
  // A range that covers every user port leaves nothing; no range known leaves every port.
  EXPECT_EQ(first_port_outside(os::PortRange{1024, 65535}, 27182, std::nullopt, all, 100),
            std::nullopt);
  EXPECT_EQ(first_port_outside(std::nullopt, 40000, std::nullopt, all, 8), 40000);
}

TEST(StudioPort, ChosenPortIsFreeAndOutsideThisSystemsRange) {
  const auto port = choose_studio_port(settings::kFirstStudioPort);
  ASSERT_TRUE(port.has_value());
  const auto range = os::ephemeral_port_range();
  ASSERT_TRUE(range.has_value());
  EXPECT_FALSE(range->contains(*port)) << *port;
  EXPECT_GE(*port, 1024);
}

TEST(StudioPort, MemoryFileReadsBackAndJunkIsNoMemory) {
  TempDir tmp;
  EXPECT_EQ(read_port_memory(tmp.path()), std::nullopt);
  ASSERT_TRUE(write_port_memory(tmp.path(), PortMemory{27190, 2}).has_value());
  EXPECT_EQ(read_port_memory(tmp.path()), (PortMemory{27190, 2}));

  const std::pair<const char*, std::optional<PortMemory>> files[] = {
      {"{\"port\": 27182}", PortMemory{27182, 0}},
      {"{\"port\": 27182, \"taken_launches\": \"x\"}", PortMemory{27182, 0}},
      {"{\"port\": 80}", std::nullopt},
      {"{\"port\": 70000}", std::nullopt},
      {"{\"port\": -5}", std::nullopt},
      {"{\"port\": \"27182\"}", std::nullopt},
      {"[27182]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, memory] : files) {
    std::ofstream(tmp.path() / settings::kStudioPortFile, std::ios::trunc) << text;
    EXPECT_EQ(read_port_memory(tmp.path()), memory) << text;
  }
}

}  // namespace
}  // namespace zefra::testing
