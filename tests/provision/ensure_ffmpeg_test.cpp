#include "provision/ensure_ffmpeg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "provision_env.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::call;

const char* const kFailed =
    "FFmpeg could not be installed automatically. Please install FFmpeg (brew install ffmpeg "
    "/ winget install Tolmar.FFmpeg) and retry.";

class EnsureFfmpeg : public testing::ProvisionTest {
 protected:
  fs::path folder;
  void SetUp() override {
    ProvisionTest::SetUp();
    folder = runtime / "ffmpeg";
  }
  static std::string redirect(const std::string& channel, const std::string& tool) {
    return "/redirect/latest/linux/amd64/" + channel + "/" + tool + ".zip";
  }
  // The table the shell uses, pointed at the local server.
  std::array<settings::FfmpegTool, 2> table() const {
    auto tool = [&](const std::string& name) {
      return settings::FfmpegTool{
          name, {server->url(redirect("snapshot", name)), server->url(redirect("release", name))}};
    };
    return {tool("ffmpeg"), tool("ffprobe")};
  }
  // Publishes `tool` behind the redirect of `channel`, in a build folder of its own.
  void publish(const std::string& channel, const std::string& tool,
               std::vector<testing::ArchiveFile> files = {}) {
    testing::publish_ffmpeg_tool(*server, redirect(channel, tool),
                                 "/download/linux/amd64/" + channel + "-build", tool,
                                 std::move(files));
  }
  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(write_file(p, testing::fake_tool_script(p.filename().string())));
  }
  std::vector<std::string> curl_downloads() const {
    std::vector<std::string> out;
    for (const auto& c : commands())
      if (c.starts_with("curl|--proto|=https|--proto-redir|=https|-fSL|")) out.push_back(c);
    return out;
  }
};

TEST_F(EnsureFfmpeg, UsesWhatIsAlreadyThere) {
  // Only ffmpeg provisioned, both tools on the machine: the machine's win.
  touch(folder / "ffmpeg");
  touch(tmp / "tools/ffmpeg");
  touch(tmp / "home/.local/bin/ffprobe");
  auto r = ensure_ffmpeg(app->handle(), runtime, table());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::nullopt);
  // Both provisioned: the private folder, even with the machine's tools present.
  touch(folder / "ffprobe");
  r = ensure_ffmpeg(app->handle(), runtime, table());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, folder);
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(commands().empty());
}

TEST_F(EnsureFfmpeg, DownloadsBothWhenFfprobeIsMissing) {
  touch(tmp / "tools/ffmpeg");
  publish("snapshot", "ffmpeg");
  publish("snapshot", "ffprobe");
  auto r = ensure_ffmpeg(app->handle(), runtime, table());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, folder);
  EXPECT_EQ(steps(), std::vector<int>{78});
  EXPECT_EQ(app->events()[0]["log"], "[ 78%] Downloading portable FFmpeg + FFprobe...");
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    EXPECT_EQ(::access((folder / tool).c_str(), X_OK), 0) << tool;
    EXPECT_EQ(testing::run_checked(platform::make_command((folder / tool).string(), {})),
              std::string(tool) + " fake\n");
    EXPECT_FALSE(exists_follow(folder / (std::string(tool) + ".zip")));
  }
  const std::string zip = (folder / "ffmpeg.zip").string();
  const std::string url = server->url(redirect("snapshot", "ffmpeg"));
  const auto cmds = commands();
  ASSERT_GE(cmds.size(), 5u);
  EXPECT_EQ(cmds[0],
            call({"curl", "--proto", "=https", "--proto-redir", "=https", "-fSL", url, "-o", zip}));
  EXPECT_EQ(cmds[1], call({"curl", "--proto", "=https", "--proto-redir", "=https", "-fsSLI", "-o",
                           "/dev/null", "-w", "%{url_effective}", url}));
  // The checksum comes from the build folder the redirect leads to.
  EXPECT_EQ(cmds[2], call({"curl", "--proto", "=https", "--proto-redir", "=https", "-fsSL",
                           server->url("/download/linux/amd64/snapshot-build/ffmpeg.zip.sha256")}));
  EXPECT_EQ(cmds[3], call({"unzip", "-o", zip, "-d", folder.string()}));
  EXPECT_EQ(cmds[4], call({"chmod", "+x", (folder / "ffmpeg").string()}));
}

TEST_F(EnsureFfmpeg, FallsBackToTheSecondAddress) {
  struct Case {
    const char* name;
    std::function<void()> break_first;
  } cases[] = {
      {"HTTP error", [] {}},
      {"checksum mismatch",
       [&] {
         publish("snapshot", "ffmpeg");
         testing::write_sidecar(www / "download/linux/amd64/snapshot-build/ffmpeg.zip",
                                std::string(64, '0'));
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(www);
    fs::create_directories(www);
    fs::remove_all(runtime);
    fs::remove(commands_log);
    c.break_first();
    publish("release", "ffmpeg");
    publish("release", "ffprobe");
    publish("snapshot", "ffprobe");
    auto r = ensure_ffmpeg(app->handle(), runtime, table());
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, folder);
    EXPECT_EQ(curl_downloads().size(), 3u) << c.name;
    EXPECT_TRUE(is_regular_file_follow(folder / "ffmpeg")) << c.name;
  }
}

TEST_F(EnsureFfmpeg, FfprobeFailingAfterFfmpegKeepsFfmpeg) {
  publish("snapshot", "ffmpeg");
  auto r = ensure_ffmpeg(app->handle(), runtime, table());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to download ffprobe: Command exited with status exit status: 22");
  EXPECT_TRUE(is_regular_file_follow(folder / "ffmpeg"));
  EXPECT_FALSE(exists_follow(folder / "ffprobe.zip"));
  EXPECT_EQ(curl_downloads().size(), 3u);
}

TEST_F(EnsureFfmpeg, OnlyFfmpegIsTestedAtTheEnd) {
  const std::vector<testing::ArchiveFile> readme = {{"README", "no tool here", false}};
  struct Case {
    const char* name;
    bool ffmpeg_in_zip, ffprobe_in_zip;
    std::optional<std::string> error;
  } cases[] = {
      {"ffprobe zip without ffprobe", true, false, std::nullopt},
      {"ffmpeg zip without ffmpeg", false, true, kFailed},
  };
  for (const auto& c : cases) {
    fs::remove_all(www);
    fs::create_directories(www);
    fs::remove_all(runtime);
    publish("snapshot", "ffmpeg", c.ffmpeg_in_zip ? std::vector<testing::ArchiveFile>{} : readme);
    publish("snapshot", "ffprobe", c.ffprobe_in_zip ? std::vector<testing::ArchiveFile>{} : readme);
    auto r = ensure_ffmpeg(app->handle(), runtime, table());
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, folder);
    }
  }
}

TEST_F(EnsureFfmpeg, UnzipFailureIsReturnedAndTheArchiveKept) {
  const fs::path bad = www / "download/bad/ffmpeg.zip";
  fs::create_directories(bad.parent_path());
  ASSERT_TRUE(write_file(bad, "not a zip at all"));
  testing::write_sidecar(bad);
  server->add_redirect(redirect("snapshot", "ffmpeg"), "/download/bad/ffmpeg.zip");
  auto r = ensure_ffmpeg(app->handle(), runtime, table());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command exited with status exit status: 9");
  EXPECT_TRUE(exists_follow(folder / "ffmpeg.zip"));
}

TEST_F(EnsureFfmpeg, FolderThatCannotBeMade) {
  ASSERT_TRUE(write_file(tmp / "blocker", "a file"));
  auto r = ensure_ffmpeg(app->handle(), tmp / "blocker", table());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "mkdir ffmpeg failed: Not a directory (os error 20)");
}

}  // namespace
}  // namespace zefra
