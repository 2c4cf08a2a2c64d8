// What differs per host, answered for macOS and Linux alike on this machine: the download
// addresses, the data folder and the backend's environment.

#include <gtest/gtest.h>

#include <algorithm>

#include "backend/backend_launch.h"
#include "common/host.h"
#include "common/settings.h"
#include "os/data_folder.h"
#include "os/host_os.h"
#include "support/http_fixture.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

constexpr Host kMacArm{HostOs::MacOS, HostArch::Arm64};
constexpr Host kLinuxX64{HostOs::Linux, HostArch::X86_64};
constexpr Host kLinuxArm{HostOs::Linux, HostArch::Arm64};

TEST(HostAnswers, TheBuildsHostIsOneOfTheTable) {
  // This machine builds the Linux port; the macOS rows below are the Apple-silicon bundle's.
  static_assert(current_host().os == os::kHostOs);
  EXPECT_EQ(settings::default_downloads().uv_url, settings::downloads_for(current_host()).uv_url);
}

TEST(HostAnswers, DownloadAddresses) {
  const std::string uv = "https://github.com/astral-sh/uv/releases/latest/download/";
  const std::string ff = "https://ffmpeg.martin-riedl.de/redirect/latest/";
  struct Case {
    Host host;
    std::string uv_url, ffmpeg_first, ffprobe_second;
  } cases[] = {
      {kMacArm, uv + "uv-aarch64-apple-darwin.tar.gz", ff + "macos/arm64/snapshot/ffmpeg.zip",
       ff + "macos/arm64/release/ffprobe.zip"},
      {kLinuxX64, uv + "uv-x86_64-unknown-linux-gnu.tar.gz",
       ff + "linux/amd64/snapshot/ffmpeg.zip", ff + "linux/amd64/release/ffprobe.zip"},
      {kLinuxArm, uv + "uv-aarch64-unknown-linux-gnu.tar.gz",
       ff + "linux/arm64/snapshot/ffmpeg.zip", ff + "linux/arm64/release/ffprobe.zip"},
  };
  for (const auto& c : cases) {
    const auto d = settings::downloads_for(c.host);
    EXPECT_EQ(d.uv_url, c.uv_url);
    EXPECT_EQ(d.ffmpeg_tools[0].name, "ffmpeg");
    EXPECT_EQ(d.ffmpeg_tools[0].urls[0], c.ffmpeg_first);
    EXPECT_EQ(d.ffmpeg_tools[1].name, "ffprobe");
    EXPECT_EQ(d.ffmpeg_tools[1].urls[1], c.ffprobe_second);
  }
}

// The Mac smoke test serves a first launch from stand-ins of its own, written in Python for a
// Mac without a build (packaging/macos/smoke/stand_ins.py): they must lay out every address
// the shell of that host downloads from, in the order it tries them.
TEST(HostAnswers, TheSmokeTestsStandInsServeEveryDownloadAddress) {
  const struct {
    Host host;
    const char* name;
  } hosts[] = {{kMacArm, "macos-arm64"},
               {{HostOs::MacOS, HostArch::X86_64}, "macos-x86_64"},
               {kLinuxX64, "linux-x86_64"},
               {kLinuxArm, "linux-arm64"}};
  for (const auto& h : hosts) {
    const auto d = settings::downloads_for(h.host);
    std::string want = d.uv_url + "\n";
    for (const auto& tool : d.ffmpeg_tools) {
      for (const auto& url : tool.urls) want += tool.name + " " + url + "\n";
    }
    os::Command cmd;
    cmd.program = ZEFRA_TEST_PYTHON;
    cmd.args = {std::string(ZEFRA_SOURCE_DIR) + "/packaging/macos/smoke/stand_ins.py",
                "--print-addresses", "--host", h.name};
    EXPECT_EQ(testing::run_checked(cmd), want) << h.name;
  }
}

TEST(HostAnswers, DataFolder) {
  struct Case {
    HostOs os;
    const char* xdg;
    const char* home;
    const char* want;  // null: no folder
  } cases[] = {
      {HostOs::MacOS, nullptr, "/Users/a", "/Users/a/Library/Application Support/id.example"},
      {HostOs::MacOS, "/x/data", "/Users/a", "/Users/a/Library/Application Support/id.example"},
      {HostOs::MacOS, nullptr, "Users/a", nullptr},
      {HostOs::MacOS, "/x/data", nullptr, nullptr},
      {HostOs::Linux, nullptr, "/home/a", "/home/a/.local/share/id.example"},
      {HostOs::Linux, "/x/data", "/home/a", "/x/data/id.example"},
      {HostOs::Linux, "x/data", "/home/a", "/home/a/.local/share/id.example"},
      {HostOs::Linux, "/x/data", nullptr, "/x/data/id.example"},
      {HostOs::Linux, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto dir = os::data_folder_for(c.os, "id.example", c.xdg, c.home);
    if (c.want) {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(*dir, fs::path(c.want));
    } else {
      ASSERT_FALSE(dir) << *dir;
      EXPECT_EQ(dir.error(), "cannot find the data folder: HOME is not set");
    }
  }
}

TEST(HostAnswers, LogsFolder) {
  const fs::path data = "/data/id.example";
  const struct {
    HostOs os;
    const char* home;
    const char* want;
  } cases[] = {
      {HostOs::MacOS, "/Users/a", "/Users/a/Library/Logs/id.example"},
      {HostOs::MacOS, "Users/a", "/data/id.example/logs"},
      {HostOs::MacOS, nullptr, "/data/id.example/logs"},
      {HostOs::Linux, "/home/a", "/data/id.example/logs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::logs_folder_for(c.os, "id.example", data, c.home), fs::path(c.want))
        << (c.home ? c.home : "(no HOME)");
  }
}

TEST(HostAnswers, ToolkitDataFolder) {
  EXPECT_EQ(os::toolkit_data_folder_for(HostOs::Linux, "/home/a/.local/share/id"),
            std::optional(fs::path("/home/a/.local/share/id")));
  EXPECT_EQ(os::toolkit_data_folder_for(HostOs::MacOS, "/Users/a/Library/Application Support/id"),
            std::nullopt);
  // Where the folder is none, the web engine's own store holds the data instead.
  EXPECT_FALSE(os::toolkit_keeps_website_data_in_store(HostOs::Linux));
  EXPECT_TRUE(os::toolkit_keeps_website_data_in_store(HostOs::MacOS));
}

TEST(HostAnswers, ToolkitCacheFolder) {
  const struct {
    HostOs os;
    const char* xdg_cache_home;
    const char* home;
    const char* want;  // null: none
  } cases[] = {
      {HostOs::Linux, "/cache", "/home/a", "/cache/id.example"},
      {HostOs::Linux, nullptr, "/home/a", "/home/a/.cache/id.example"},
      {HostOs::Linux, "relative", "/home/a", "/home/a/.cache/id.example"},
      {HostOs::Linux, nullptr, nullptr, nullptr},
      {HostOs::Linux, nullptr, "relative", nullptr},
      {HostOs::MacOS, "/cache", "/Users/a", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = os::toolkit_cache_folder_for(c.os, "id.example", c.xdg_cache_home, c.home);
    if (c.want) {
      EXPECT_EQ(got, std::optional(fs::path(c.want))) << (c.home ? c.home : "(no HOME)");
    } else {
      EXPECT_EQ(got, std::nullopt) << (c.home ? c.home : "(no HOME)");
    }
  }
}

TEST(HostAnswers, BundleResources) {
  const struct {
    const char* exe;
    const char* want;  // null: not in a bundle
  } cases[] = {
      {"/Applications/Vantle Studio.app/Contents/MacOS/vantle-studio",
       "/Applications/Vantle Studio.app/Contents/Resources"},
      {"/Users/a/x/../Vantle Studio.app/Contents/MacOS/vantle-studio",
       "/Users/a/Vantle Studio.app/Contents/Resources"},
      {"/work/build/macos-check/vantle-studio", nullptr},
      {"/opt/Contents/MacOS/vantle-studio", nullptr},  // no .app around it
      {"/Applications/X.app/Contents/Resources/vantle-studio", nullptr},
  };
  for (const auto& c : cases) {
    const auto dir = os::bundle_resources_of(c.exe);
    if (c.want) {
      ASSERT_TRUE(dir) << c.exe;
      EXPECT_EQ(*dir, fs::path(c.want));
    } else {
      EXPECT_FALSE(dir) << c.exe << " -> " << *dir;
    }
  }
}

TEST(HostAnswers, BackendEnvironment) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  const fs::path studio = "/Applications/Vantle Studio.app/Contents/Resources/studio";
  const fs::path data = "/Users/a/Library/Application Support/id.example";
  const Env common = {{"ZEFRA_DATA_DIR", data.string()},
                      {"ZEFRA_QUARNEL_MANAGED", "1"},
                      {"ZEFRA_SHELL_VERSION", std::string(settings::kShellVersion)},
                      {"PYTHONPATH", studio.string()},
                      {"PYTHONUTF8", "1"}};
  const std::pair<std::string, std::string> pycache{"PYTHONPYCACHEPREFIX",
                                                    (data / "pycache").string()};
  const std::pair<std::string, std::string> ffmpeg{"ZEFRA_FFMPEG_DIR", "/f"};
  auto with = [&](std::initializer_list<std::pair<std::string, std::string>> more) {
    Env e = common;
    e.insert(e.end(), more);
    return e;
  };
  struct Case {
    HostOs os;
    std::optional<fs::path> ffmpeg_dir;
    Env want;
  } cases[] = {
      {HostOs::MacOS, std::nullopt, with({pycache})},
      {HostOs::MacOS, fs::path("/f"), with({pycache, ffmpeg})},
      {HostOs::Linux, std::nullopt, common},
      {HostOs::Linux, fs::path("/f"), with({ffmpeg})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backend_environment(c.os, studio, data, c.ffmpeg_dir), c.want)
        << (c.os == HostOs::MacOS ? "macOS" : "Linux") << " " << c.ffmpeg_dir.has_value();
  }
}

}  // namespace
}  // namespace zefra
