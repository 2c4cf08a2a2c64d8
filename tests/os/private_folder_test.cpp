#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "os/private_folder.h"
#include "support/scratch.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 01000000;
  return st.st_mode & 07777;
}

TEST(PrivateFolder, MadeForItsOwnerAndAnOpenOneIsClosed) {
  TempDir tmp;
  const fs::path deep = tmp.path() / "share" / "app";
  EXPECT_EQ(os::ensure_private_folder(deep), false);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_EQ(mode_of(tmp.path() / "share"), 0700u);
  EXPECT_EQ(os::ensure_private_folder(deep), false);  // already private: nothing to do

  const fs::path open = tmp.path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0755));
  EXPECT_EQ(os::ensure_private_folder(open), true);
  EXPECT_EQ(mode_of(open), 0700u);

  std::ofstream(tmp.path() / "file") << "x";
  EXPECT_FALSE(os::ensure_private_folder(tmp.path() / "file").has_value());
}

TEST(PrivateFolder, WhatIsInsideLosesEveryAccessOfOthersButTheTreesLeftAlone) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "data";
  const fs::path outside = tmp.path() / "outside";
  for (const auto& d : {dir / "logs", dir / ".venv" / "lib", outside}) fs::create_directories(d);
  const struct {
    fs::path path;
    unsigned before, after;
  } files[] = {
      {dir / "window.json", 0644, 0600},
      {dir / "logs" / "shell.log", 0664, 0600},
      {dir / "tool", 0755, 0700},
      {dir / "already", 0600, 0600},
      {dir / ".venv" / "lib" / "x.py", 0644, 0644},
      {outside / "kept", 0644, 0644},
  };
  for (const auto& f : files) {
    std::ofstream(f.path) << "x";
    fs::permissions(f.path, fs::perms(f.before));
  }
  fs::permissions(dir / "logs", fs::perms(0755));
  fs::permissions(outside, fs::perms(0755));
  fs::create_directory_symlink(outside, dir / "link");
  static constexpr std::string_view kLeft[] = {".venv"};

  EXPECT_EQ(os::make_private_below(dir, kLeft), 4u);
  for (const auto& f : files) EXPECT_EQ(mode_of(f.path), f.after) << f.path;
  EXPECT_EQ(mode_of(dir / "logs"), 0700u);
  EXPECT_EQ(mode_of(outside), 0755u) << "a link was followed out of the folder";
}

}  // namespace
}  // namespace zefra::testing
