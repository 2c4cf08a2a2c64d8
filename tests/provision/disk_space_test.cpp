// The free-space comparison: where uv's cache is, which folder is measured, and what a
// shortage or a borderline space says. The free-space call is a stand-in here; the boot tests
// measure real file systems.

#include "provision/disk_space.h"

#include <gtest/gtest.h>

#include <map>

#include "common/fs_util.h"
#include "support/scratch.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using os::FolderSpace;
using settings::kGiB;
using settings::kMiB;

TEST(DiskSpace, UvCacheFolder) {
  using os::HostOs;
  struct Case {
    HostOs os;
    std::optional<std::string> uv_cache, xdg, home;
    std::optional<fs::path> dir;
  } cases[] = {
      {HostOs::Linux, "/big/uv-cache", "/x", "/home/a", fs::path("/big/uv-cache")},
      {HostOs::Linux, std::nullopt, "/x/cache", "/home/a", fs::path("/x/cache/uv")},
      {HostOs::Linux, std::nullopt, std::nullopt, "/home/a", fs::path("/home/a/.cache/uv")},
      {HostOs::Linux, "relative", "also/relative", "/home/a", fs::path("/home/a/.cache/uv")},
      {HostOs::Linux, "", "", "/home/a", fs::path("/home/a/.cache/uv")},
      // uv keeps the XDG layout on macOS: never ~/Library/Caches.
      {HostOs::MacOS, std::nullopt, std::nullopt, "/Users/a", fs::path("/Users/a/.cache/uv")},
      {HostOs::MacOS, std::nullopt, "/Users/a/xdg", "/Users/a", fs::path("/Users/a/xdg/uv")},
      {HostOs::MacOS, "/Volumes/x/uv", std::nullopt, "/Users/a", fs::path("/Volumes/x/uv")},
      {HostOs::Linux, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uv_cache_dir(c.os, c.uv_cache, c.xdg, c.home), c.dir)
        << c.uv_cache.value_or("-") << " " << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(DiskSpace, NearestExistingFolder) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "a/b");
  ASSERT_TRUE(write_file(tmp / "a/file", "x"));
  EXPECT_EQ(nearest_existing_folder(tmp / "a/b"), tmp / "a/b");
  EXPECT_EQ(nearest_existing_folder(tmp / "a/b/c/d"), tmp / "a/b");
  EXPECT_EQ(nearest_existing_folder(tmp / "a/file/x"), tmp / "a");  // a file is no folder
  EXPECT_EQ(nearest_existing_folder("/no-such-top-folder/x"), fs::path("/"));
}

TEST(DiskSpace, HumanUnits) {
  EXPECT_EQ(human_bytes(0), "0 bytes");
  EXPECT_EQ(human_bytes(1023), "1023 bytes");
  EXPECT_EQ(human_bytes(1536), "1.5 KiB");
  EXPECT_EQ(human_bytes(300 * kMiB), "300.0 MiB");
  EXPECT_EQ(human_bytes(4 * kGiB + 400 * kMiB), "4.4 GiB");
  EXPECT_EQ(human_bytes(2048 * kGiB), "2.0 TiB");
}

TEST(DiskSpace, SumsPerPlace) {
  const std::vector<settings::StepSpace> steps{
      {{100, 200}, {300, 400}},  // the cache part is the larger
      {{50, 60}, {0, 0}},        // nothing in the cache
  };
  const auto need = sum_space(steps);
  EXPECT_EQ(need.data.lower, 150u);
  EXPECT_EQ(need.data.upper, 260u);
  EXPECT_EQ(need.cache.lower, 300u);
  EXPECT_EQ(need.cache.upper, 400u);
  // Together: linked files count once at least, copied ones twice at most.
  EXPECT_EQ(need.both.lower, 350u);
  EXPECT_EQ(need.both.upper, 660u);
}

// The stand-in free-space call: per measured folder, its file system and free bytes.
struct FakeDisks {
  std::map<fs::path, FolderSpace> folders;
  std::vector<fs::path> asked;
  os::FolderSpaceFn fn() {
    return [this](const fs::path& p) -> std::expected<FolderSpace, std::string> {
      asked.push_back(p);
      auto it = folders.find(p);
      if (it == folders.end()) return std::unexpected(std::string("no such mount"));
      return it->second;
    };
  }
};

TEST(DiskSpace, ComparesWithTheEstimates) {
  testing::TempDir tmp;
  const fs::path data = tmp / "data";       // exists
  const fs::path cache = tmp / "cache/uv";  // does not: its parent is measured
  fs::create_directories(data);
  fs::create_directories(tmp / "cache");
  SpaceNeed need;
  need.data = {1 * kGiB, 3 * kGiB};
  need.cache = {2 * kGiB, 4 * kGiB};
  need.both = {2 * kGiB, 7 * kGiB};

  struct Case {
    const char* name;
    std::uint64_t data_free, cache_free;
    bool same_fs;
    std::optional<std::string> error;
    std::vector<std::string> warnings;
  } cases[] = {
      {"plenty", 100 * kGiB, 100 * kGiB, true, std::nullopt, {}},
      {"borderline",
       5 * kGiB,
       5 * kGiB,
       true,
       std::nullopt,
       {"Warning: disk space is low for the Python runtime in " + data.string() +
        ": 5.0 GiB free, 2.0 GiB to 7.0 GiB needed. The setup may run out of space."}},
      {"too little",
       1536 * kMiB,
       1536 * kMiB,
       true,
       "Not enough free disk space for the Python runtime in " + data.string() +
           ": 1.5 GiB free, at least 2.0 GiB needed (up to 7.0 GiB). Free up space there and "
           "retry.",
       {}},
      {"cache elsewhere, both fine", 3 * kGiB, 4 * kGiB, false, std::nullopt, {}},
      {"cache elsewhere and full",
       100 * kGiB,
       512 * kMiB,
       false,
       "Not enough free disk space for uv's package cache in " + cache.string() +
           ": 512.0 MiB free, at least 2.0 GiB needed (up to 4.0 GiB). Free up space there and "
           "retry.",
       {}},
      {"cache elsewhere, data borderline",
       2 * kGiB,
       100 * kGiB,
       false,
       std::nullopt,
       {"Warning: disk space is low for the Python runtime in " + data.string() +
        ": 2.0 GiB free, 1.0 GiB to 3.0 GiB needed. The setup may run out of space."}},
  };
  for (const auto& c : cases) {
    FakeDisks disks;
    disks.folders[data] = FolderSpace{c.data_free, 1};
    disks.folders[tmp / "cache"] = FolderSpace{c.cache_free, c.same_fs ? 1u : 2u};
    const auto r = check_free_space(data, cache, need, disks.fn());
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.warnings, c.warnings) << c.name;
    EXPECT_EQ(disks.asked, (std::vector<fs::path>{data, tmp / "cache"})) << c.name;
  }
}

TEST(DiskSpace, AFolderThatCannotBeMeasuredIsNoReasonToStop) {
  testing::TempDir tmp;
  FakeDisks disks;  // knows no folder
  SpaceNeed need;
  need.data = need.both = {1 * kGiB, 2 * kGiB};
  const auto r = check_free_space(tmp.path(), std::nullopt, need, disks.fn());
  EXPECT_FALSE(r.error);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "Could not check the free disk space for " + tmp.path().string() +
                               " (no such mount); going on.");
}

}  // namespace
}  // namespace zefra
