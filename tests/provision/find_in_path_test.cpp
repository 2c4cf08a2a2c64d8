#include "provision/find_in_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/fs_util.h"
#include "support/scratch.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// A name no machine has in its fixed tool folders.
constexpr const char* kTool = "zefra-test-tool";

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(write_file(p, "#!/bin/sh\n"));
}

// The files are plain 0644 files: being a regular file is all that is asked.
TEST(FindInPath, SearchesPathInOrderThenHome) {
  TempDir tmp;
  touch(tmp / "b" / kTool);
  touch(tmp / "c" / kTool);
  touch(tmp / "home/.local/bin" / kTool);
  fs::create_directories(tmp / "a" / kTool);              // a folder: no hit
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");  // dangling link
  fs::create_directories(tmp / "d");
  fs::create_symlink(tmp / "c" / kTool, tmp / "d" / kTool);  // link to a file
  fs::create_directories(tmp / "e");
  fs::create_symlink(tmp / "nowhere", tmp / "e" / kTool);

  const std::string a = (tmp / "a").string(), b = (tmp / "b").string(), c = (tmp / "c").string(),
                    d = (tmp / "d").string(), e = (tmp / "e").string(),
                    home = (tmp / "home").string();
  struct Case {
    std::optional<std::string> path, home;
    std::optional<fs::path> found;
  } cases[] = {
      {a + ":" + b + ":" + c, home, fs::path(b) / kTool},
      {c + ":" + b, home, fs::path(c) / kTool},
      {e + ":" + d + ":" + b, home, fs::path(d) / kTool},
      {a + ":" + e, home, tmp / "home/.local/bin" / kTool},
      {std::nullopt, home, tmp / "home/.local/bin" / kTool},
      {a, std::nullopt, std::nullopt},
      {a, (tmp / "nohome").string(), std::nullopt},
  };
  for (const auto& t : cases) {
    ScopedEnv path("PATH", t.path);
    ScopedEnv h("HOME", t.home);
    EXPECT_EQ(find_in_path(kTool), t.found) << t.path.value_or("(unset)");
  }
}

TEST(FindInPath, EmptyEntryMeansTheCurrentFolderAndPathsStayAsFormed) {
  TempDir tmp;
  touch(tmp / kTool);
  touch(tmp / "rel" / kTool);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(tmp.path());
  std::optional<fs::path> empty_entry, relative_entry, trailing_empty;
  {
    ScopedEnv home("HOME", std::nullopt);
    {
      ScopedEnv path("PATH", "/nonexistent::/also-not");
      empty_entry = find_in_path(kTool);
    }
    {
      ScopedEnv path("PATH", "rel");
      relative_entry = find_in_path(kTool);
    }
    {
      ScopedEnv path("PATH", "/nonexistent:");
      trailing_empty = find_in_path(kTool);
    }
  }
  fs::current_path(old_cwd);
  EXPECT_EQ(empty_entry, fs::path(kTool));
  EXPECT_EQ(relative_entry, fs::path("rel") / kTool);
  EXPECT_EQ(trailing_empty, fs::path(kTool));
}

}  // namespace
}  // namespace zefra
