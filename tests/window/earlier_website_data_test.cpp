// What earlier versions' web views left in the data folder goes once, and nothing else: not
// the studio's own folders of the same common names.

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch.h"
#include "window/earlier_website_data.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

TEST(EarlierWebsiteData, WebKitsGoOnceTheStudiosStay) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const fs::path cache = tmp.path() / "cache";
  const fs::path outside = tmp.path() / "outside";
  // WebKitGTK's, from launches on ports 40123 and 40124.
  const fs::path webkit[] = {
      data / "localstorage" / "http_127.0.0.1_40123.localstorage",
      data / "localstorage" / "http_127.0.0.1_40124.localstorage-wal",
      data / "databases" / "indexeddb" / "v1" / "http_127.0.0.1_40123" / "x" / "IndexedDB.sqlite3",
      data / "storage" / "salt",
      data / "mediakeys" / "v1" / "x",
      data / "hsts-storage.sqlite",
      cache / "WebKitCache" / "Version 17" / "x",
  };
  // The studio's and the shell's own.
  const fs::path kept[] = {
      data / "localstorage" / "notes.txt",
      data / "databases" / "projects.sqlite",
      data / ".venv" / "bin" / "python",
      data / "window.json",
      data / "exports" / "storage" / "clip.mp4",
      outside / "keep",
      cache / "other",
  };
  for (const auto& f : webkit) put(f);
  for (const auto& f : kept) put(f);
  put(data / "projects" / "storage" / "x");  // not WebKit's: no salt beside it
  fs::create_directory_symlink(outside, data / "deviceidhashsalts");

  const auto lines = window::remove_earlier_website_data(data, data / "website-data", cache);

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Removed the website data of earlier launches (8 "), std::string::npos)
      << lines[0];
  for (const auto& f : webkit) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_FALSE(fs::exists(data / "storage"));
  EXPECT_FALSE(fs::exists(data / "mediakeys"));  // left empty: gone
  EXPECT_TRUE(fs::exists(data / "databases"));    // holds the studio's file
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "deviceidhashsalts")));
  EXPECT_TRUE(fs::exists(outside / "keep")) << "a link was followed";

  // Once: what carries such a name later is left alone.
  put(data / "storage" / "salt");
  EXPECT_TRUE(window::remove_earlier_website_data(data, data / "website-data", cache).empty());
  EXPECT_TRUE(fs::exists(data / "storage" / "salt"));
}

TEST(EarlierWebsiteData, NoEarlierFolderOnlyMarks) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  put(data / "storage" / "salt");  // as a studio might keep it beside Application Support's
  EXPECT_TRUE(window::remove_earlier_website_data({}, data / "website-data", {}).empty());
  EXPECT_TRUE(fs::exists(data / "storage" / "salt"));
  EXPECT_TRUE(fs::exists(data / "website-data"));
}

}  // namespace
}  // namespace zefra::testing
