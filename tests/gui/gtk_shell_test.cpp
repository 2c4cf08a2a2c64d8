// The parts of the GTK window shell that need no display: the application folders. The app
// origin and the page API's message handling are tested in tests/window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/app_folders.h"

namespace zefra::window::gtk {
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
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zefra-resdir-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "bin");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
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
  EXPECT_EQ(exe->filename(), "test_gtk_shell");
}

}  // namespace
}  // namespace zefra::window::gtk
