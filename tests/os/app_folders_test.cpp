// The application's folders: the per-user data folder from XDG_DATA_HOME and HOME, the
// resources beside the executable or in its install tree, and the running executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/app_folders.h"
#include "support/scratch.h"

namespace zefra::os {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, XdgDataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;  // null: an error
  } cases[] = {
      {"/xdg", "/home/u", "/xdg/id.example"},
      {nullptr, "/home/u", "/home/u/.local/share/id.example"},
      {"", "/home/u", "/home/u/.local/share/id.example"},
      {"relative/dir", "/home/u", "/home/u/.local/share/id.example"},
      {"/xdg", nullptr, "/xdg/id.example"},
      {nullptr, nullptr, nullptr},
      {nullptr, "", nullptr},
  };
  for (const auto& c : cases) {
    auto dir = os::data_dir_for("id.example", c.xdg, c.home);
    if (c.want) {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(*dir, fs::path(c.want));
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "cannot find the data folder: HOME is not set");
    }
  }
}

class ResourceDirTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "bin"); }
  testing::TempDir tmp_;
  const fs::path root_ = tmp_.path();
};

TEST_F(ResourceDirTest, BuildTreeUsesTheExecutablesFolder) {
  EXPECT_EQ(os::resource_dir_for(root_ / "bin" / "vantle-studio"), root_ / "bin");
}

TEST_F(ResourceDirTest, InstallTreeUsesShareFolderNamedAfterTheExecutable) {
  fs::create_directories(root_ / "share" / "vantle-studio");
  EXPECT_EQ(os::resource_dir_for(root_ / "bin" / "vantle-studio"),
            root_ / "share" / "vantle-studio");
  // A plain file of that name is no install tree.
  std::ofstream(root_ / "share" / "other") << "x";
  EXPECT_EQ(os::resource_dir_for(root_ / "bin" / "other"), root_ / "bin");
}

TEST(CurrentExecutable, IsThisTestBinary) {
  auto exe = os::current_executable();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe->filename(), "test_app_folders");
}

}  // namespace
}  // namespace zefra::os
