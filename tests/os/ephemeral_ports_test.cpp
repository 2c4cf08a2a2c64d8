#include <gtest/gtest.h>

#include "os/ephemeral_ports.h"

namespace zefra::os {
namespace {

struct RangeCase {
  const char* text;
  std::optional<PortRange> range;
};

TEST(EphemeralPorts, LinuxRangeText) {
  const RangeCase cases[] = {
      {"32768\t60999\n", PortRange{32768, 60999}},
      {"1024 65535", PortRange{1024, 65535}},
      {"  40000   40000  \n", PortRange{40000, 40000}},
      {"60999\t32768\n", std::nullopt},  // out of order
      {"0\t100\n", std::nullopt},
      {"32768\t70000\n", std::nullopt},
      {"32768\n", std::nullopt},
      {"32768\t60999\t1\n", std::nullopt},
      {"32768-60999", std::nullopt},
      {"", std::nullopt},
      {"-1\t60999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(port_range_from_text(c.text), c.range) << c.text;
}

TEST(EphemeralPorts, MacosValues) {
  EXPECT_EQ(port_range_from_values(49152, 65535), (PortRange{49152, 65535}));
  EXPECT_EQ(port_range_from_values(65535, 49152), std::nullopt);
  EXPECT_EQ(port_range_from_values(0, 65535), std::nullopt);
  EXPECT_EQ(port_range_from_values(49152, 65536), std::nullopt);
}

TEST(EphemeralPorts, ThisSystemHasOne) {
  const auto range = ephemeral_port_range();
  ASSERT_TRUE(range.has_value());
  EXPECT_LE(range->first, range->last);
}

}  // namespace
}  // namespace zefra::os
