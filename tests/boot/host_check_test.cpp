// Whether the app refuses to start provisioning on this machine, on each system.

#include "boot/host_check.h"

#include <gtest/gtest.h>

#include "common/settings.h"

namespace zefra {
namespace {

TEST(HostCheck, VersionsCompareByNumber) {
  const struct {
    const char* version;
    const char* minimum;
    bool older;
  } cases[] = {
      {"13.6.1", "14.0", true}, {"14.0", "14.0", false}, {"14", "14.0", false},
      {"14.5", "14.0", false},  {"15.1", "14.0", false}, {"9.9", "14.0", true},
      {"13.10", "13.9", false}, {"", "14.0", false},     {"fourteen", "14.0", false},
      {"14.x", "14.0", false},  {"13.6.", "14.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_older_than(c.version, c.minimum), c.older)
        << c.version << " vs " << c.minimum;
  }
}

TEST(HostCheck, RosettaAndOldMacOSStopWithASentence) {
  const std::string_view minimum = settings::kMacosMinimum;
  const struct {
    os::HostOs host;
    bool translated;
    const char* version;
    const char* says;  // null: no refusal
  } cases[] = {
      {os::HostOs::MacOS, false, "14.5", nullptr},
      {os::HostOs::MacOS, false, "", nullptr},  // unknown: not refused on a guess
      {os::HostOs::MacOS, true, "15.0", "started under Rosetta"},
      {os::HostOs::MacOS, true, "13.1", "started under Rosetta"},
      {os::HostOs::MacOS, false, "13.6.1", "this Mac runs macOS 13.6.1"},
      {os::HostOs::Linux, true, "13.0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const auto refusal = host_refusal(c.host, c.translated, c.version, minimum);
    if (c.says == nullptr) {
      EXPECT_FALSE(refusal);
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, report::FailureKind::WrongHost);
    EXPECT_NE(refusal->text.find(c.says), std::string::npos) << refusal->text;
  }
  const auto old = host_refusal(os::HostOs::MacOS, false, "13.6.1", minimum);
  ASSERT_TRUE(old);
  EXPECT_NE(old->text.find("needs macOS " + std::string(minimum) + " or later"), std::string::npos);
}

}  // namespace
}  // namespace zefra
