#include "shell/app_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/fs_util.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/scratch.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
const fs::path kSource = ZEFRA_SOURCE_DIR;

TEST(AppConfig, IdentityWindowAndPageApi) {
  auto config = app_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->product_name, "Vantle Studio");
  EXPECT_FALSE(config->identifier.empty());

  ASSERT_EQ(config->windows.size(), 1u);
  const auto& w = config->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Vantle Studio");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height),
            std::make_tuple(1440, 900, 1060, 700));
  EXPECT_TRUE(w.centered);
  EXPECT_EQ(std::tie(w.background.r, w.background.g, w.background.b, w.background.a),
            std::make_tuple(13, 13, 15, 255));
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(config->api_windows, std::vector<std::string>{"main"});
}

TEST(AppConfig, EmbedsThePageAndTheWindowIconFromTheSourceTree) {
  auto config = app_config();
  ASSERT_TRUE(config) << config.error();
  ASSERT_EQ(config->assets.size(), 1u);
  auto page = read_file(kSource / "launcher-ui/index.html");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(config->assets.at("/index.html"), *page);
  auto icon = read_file(kSource / "icons/32x32.png");
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(config->window_icon_png, *icon);
}

TEST(CheckRgbaPng, HeaderChecks) {
  auto icon = read_file(kSource / "icons/32x32.png");
  ASSERT_TRUE(icon);
  std::string grey = *icon;
  grey[25] = 0;  // colour type: greyscale
  std::string deep = *icon;
  deep[24] = 16;  // 16 bits per channel
  struct Case {
    std::string png;
    int w, h;
    const char* error;  // null: accepted
  } cases[] = {
      {*icon, 32, 32, nullptr},
      {*icon, 64, 64, "the window icon is not a 64x64 RGBA image"},
      {grey, 32, 32, "the window icon is not a 32x32 RGBA image"},
      {deep, 32, 32, "the window icon is not a 32x32 RGBA image"},
      {icon->substr(0, 20), 32, 32, "the window icon is not a PNG image"},
      {"GIF89a" + std::string(40, '\0'), 32, 32, "the window icon is not a PNG image"},
  };
  for (const auto& c : cases) {
    auto r = check_rgba_png(c.png, c.w, c.h);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r) << r.error();
    }
  }
}

TEST(Icons, CommittedFilesAreWhatTheScriptDraws) {
  const testing::TempDir out_dir;
  const fs::path out = out_dir / "icons";
  os::Command c;
  c.program = ZEFRA_TEST_PYTHON;
  c.args = {(kSource / "icons/generate_icons.py").string(), "--out", out.string()};
  c.stdin_mode = os::Stdio::Null;
  auto ran = testing::run_bounded(c, std::chrono::seconds(60));
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(ran->status.success()) << ran->status.to_string();
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns", "icon.ico"}) {
    auto fresh = read_file(out / name);
    auto committed = read_file(kSource / "icons" / name);
    ASSERT_TRUE(fresh && committed) << name;
    EXPECT_TRUE(*fresh == *committed) << name << " differs from the script's output";
  }
}

}  // namespace
}  // namespace zefra
