// The STUDIO_VERSION parser, through real version files.
#include <gtest/gtest.h>

#include "studio/studio_dirs.h"
#include "temp_tree.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

struct VersionCase {
  std::string name;
  std::optional<std::string> file;  // nullopt: no version.py
  StudioVersion expected;
};

// googletest calls this when it prints a parameter; without it a failed case would be shown as raw
// bytes. It is found through the argument's type, so it has to sit in the same namespace as
// VersionCase.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

// The leading :: is needed: inside zefra a plain testing means zefra::testing, the home of TempDir
// and make_build.
class ReadStudioVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ReadStudioVersion, ParsesTheFirstQualifyingLine) {
  testing::TempDir tmp;
  // nullopt and "" differ here: make_build writes no version.py for the first and an empty one for
  // the second.
  testing::make_build(tmp.path(), testing::BuildShape().with_version_file(GetParam().file));
  const StudioVersion v = read_studio_version(tmp.path());
  const StudioVersion& e = GetParam().expected;
  EXPECT_EQ(v.major, e.major);
  EXPECT_EQ(v.minor, e.minor);
  EXPECT_EQ(v.patch, e.patch);
}

// Two fallbacks are told apart: a qualifying line with no usable digits gives 0.0.0, while no
// qualifying line, no file or invalid UTF-8 gives 1.0.0, even if the bad byte comes after a good
// line. A digit run that does not fit 32 bits is dropped and the next one moves up: in
// 4294967295.4294967296.7 the first run just fits, the second is one too large, so 7 becomes the
// minor part.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadStudioVersion,
    ::testing::Values(
        VersionCase{"Plain", "STUDIO_VERSION = 2.4.1\n", {2, 4, 1}},
        VersionCase{"DoubleQuoted", "STUDIO_VERSION = \"2.0.0\"\n", {2, 0, 0}},
        VersionCase{"SingleQuotedTwoParts", "STUDIO_VERSION = '3.0'\n", {3, 0, 0}},
        VersionCase{"PrefixAndSuffix", "STUDIO_VERSION = v1.5.0-rc2\n", {1, 5, 0}},
        VersionCase{"MixedQuotes", "STUDIO_VERSION = \"'\"2.1\"'\"\n", {2, 1, 0}},
        VersionCase{"EmptyValue", "STUDIO_VERSION =\n", {0, 0, 0}},
        VersionCase{"NoDigits", "STUDIO_VERSION = \"beta\"\n", {0, 0, 0}},
        VersionCase{"OverflowingRunSkipped", "STUDIO_VERSION = 99999999999.2.3\n", {2, 3, 0}},
        VersionCase{"LargestRunKeptNextSkipped", "STUDIO_VERSION = 4294967295.4294967296.7\n",
                    {4294967295u, 7, 0}},
        VersionCase{"LeadingZerosDoNotOverflow",
                    "STUDIO_VERSION = 000000000000000000007.01.002\n", {7, 1, 2}},
        VersionCase{"ExtraRunsIgnored", "STUDIO_VERSION = 1.2.3.4\n", {1, 2, 3}},
        VersionCase{"NonAsciiDigitsEndRuns", "STUDIO_VERSION = \xd9\xa3.2.5\n", {2, 5, 0}},
        VersionCase{"LineWithoutEqualsPassedOver",
                    "STUDIO_VERSION\nSTUDIO_VERSION = '4.5.6'\n", {4, 5, 6}},
        VersionCase{"FirstQualifyingLineWins",
                    "STUDIO_VERSION = '2.0.0'\nSTUDIO_VERSION = '3.0.0'\n", {2, 0, 0}},
        VersionCase{"LongerKeyQualifies", "STUDIO_VERSION_MAJOR = 5\n", {5, 0, 0}},
        VersionCase{"DigitsBeforeEqualsIgnored", "STUDIO_VERSION_2 = 8.1\n", {8, 1, 0}},
        VersionCase{"KeyIsCaseSensitive", "studio_version = '5.0.0'\n", {1, 0, 0}},
        VersionCase{"CommentedLineDoesNotQualify",
                    "# STUDIO_VERSION = '9.0.0'\nSTUDIO_VERSION = '1.2.3'\n", {1, 2, 3}},
        VersionCase{"UnicodeWhiteSpaceAroundKey",
                    "\xc2\xa0\t STUDIO_VERSION = '6.1.2'\xe3\x80\x80\r\n", {6, 1, 2}},
        VersionCase{"NoQualifyingLine", "VERSION = '9.9.9'\n", {1, 0, 0}},
        VersionCase{"EmptyFile", "", {1, 0, 0}},
        VersionCase{"InvalidUtf8", "STUDIO_VERSION = '2.0.0'\n\xff\n", {1, 0, 0}},
        VersionCase{"NoVersionFile", std::nullopt, {1, 0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(ReadStudioVersion, MissingBuildFolderIsOneZeroZero) {
  testing::TempDir tmp;
  // Nothing creates "absent", so the whole folder is missing here, not just version.py as in
  // NoVersionFile.
  EXPECT_EQ(read_studio_version(tmp.path() / "absent"), (StudioVersion{1, 0, 0}));
}

TEST(StudioVersion, OrdersMajorThenMinorThenPatch) {
  // The smaller version has the larger lower parts, so a comparison that started from the patch
  // would fail.
  EXPECT_LT((StudioVersion{1, 9, 9}), (StudioVersion{2, 0, 0}));
  EXPECT_LT((StudioVersion{2, 0, 9}), (StudioVersion{2, 1, 0}));
  EXPECT_LT((StudioVersion{2, 1, 0}), (StudioVersion{2, 1, 1}));
  // The largest 32-bit value would turn into -1 and sort below 0 if the parts were compared as
  // signed numbers.
  EXPECT_LT((StudioVersion{0, 0, 0}), (StudioVersion{0, 0, 4294967295u}));
}

}  // namespace
}  // namespace zefra
