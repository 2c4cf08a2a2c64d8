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
    fs::permissions(p, fs::perms(0755));
  }
  std::vector<std::string> curl_downloads() const {
    std::vector<std::string> out;
    for (const auto& c : commands())
      if (c.starts_with("curl|") && c.find("|-fSL|") != std::string::npos) out.push_back(c);
    return out;
  }
};

TEST_F(EnsureFfmpeg, UsesWhatIsAlreadyThere) {
  // Only ffmpeg provisioned, both tools on the machine: the machine's win.
  touch(folder / "ffmpeg");
  touch(tmp / "tools/ffmpeg");
  touch(tmp / "home/.local/bin/ffprobe");
  auto r = ensure_ffmpeg(*app->reporter(), runtime, table(), limits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::nullopt);
  // Both provisioned: the private folder, even with the machine's tools present.
  touch(folder / "ffprobe");
  r = ensure_ffmpeg(*app->reporter(), runtime, table(), limits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, folder);
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(commands().empty());
}

TEST_F(EnsureFfmpeg, DownloadsBothWhenFfprobeIsMissing) {
  touch(tmp / "tools/ffmpeg");
  publish("snapshot", "ffmpeg");
  publish("snapshot", "ffprobe");
  auto r = ensure_ffmpeg(*app->reporter(), runtime, table(), limits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, folder);
  EXPECT_EQ(steps(), std::vector<int>{78});
  EXPECT_EQ(app->events()[0]["log"], "[ 78%] Downloading portable FFmpeg + FFprobe...");
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    EXPECT_EQ(::access((folder / tool).c_str(), X_OK), 0) << tool;
    EXPECT_EQ(testing::run_checked(os::make_command((folder / tool).string(), {})),
              std::string(tool) + " fake\n");
    EXPECT_FALSE(exists_follow(folder / (std::string(tool) + ".zip")));
  }
  // Each download is unpacked in a staging folder inside the runtime folder, gone afterwards.
  const std::string url = server->url(redirect("snapshot", "ffmpeg"));
  const auto cmds = commands();
  ASSERT_GE(cmds.size(), 5u);
  const std::string staging_prefix = (runtime / ".unpack-ffmpeg-").string();
  const auto at = cmds[3].find(staging_prefix);
  ASSERT_NE(at, std::string::npos) << cmds[3];
  const std::string staging =
      cmds[3].substr(at, cmds[3].find('/', at + staging_prefix.size()) - at);
  // Downloaded beside its final name in the downloads folder, where a later attempt would
  // continue it; gone once unpacked.
  const std::string zip = (runtime / "downloads/ffmpeg.zip").string();
  EXPECT_FALSE(exists_follow(staging));
  EXPECT_FALSE(exists_follow(runtime / "downloads"));
  EXPECT_EQ(cmds[0], call(testing::curl_line(testing::kTransfer,
                                             {"-fSL", "-C", "-", url, "-o", zip + ".part"})));
  EXPECT_EQ(cmds[1], call(testing::curl_line(testing::kSmallRequest,
                                             {"-fsSLI", "-o", "/dev/null", "-w", "%{url_effective}",
                                              url})));
  // The checksum comes from the build folder the redirect leads to.
  EXPECT_EQ(cmds[2], call(testing::curl_line(
                         testing::kSmallRequest,
                         {"-fsSL",
                          server->url("/download/linux/amd64/snapshot-build/ffmpeg.zip.sha256")})));
  EXPECT_EQ(cmds[3], call({"unzip", "-o", zip, "-d", staging + "/unpacked"}));
  EXPECT_EQ(cmds[4], call({"chmod", "+x", staging + "/unpacked/ffmpeg"}));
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
    auto r = ensure_ffmpeg(*app->reporter(), runtime, table(), limits);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, folder);
    EXPECT_EQ(curl_downloads().size(), 3u) << c.name;
    EXPECT_TRUE(is_regular_file_follow(folder / "ffmpeg")) << c.name;
  }
}

TEST_F(EnsureFfmpeg, FfprobeFailingAfterFfmpegKeepsFfmpeg) {
  publish("snapshot", "ffmpeg");
  auto r = ensure_ffmpeg(*app->reporter(), runtime, table(), limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Failed to download ffprobe: Command exited with status exit status: 22");
  // The launcher's hint then points to the machine's own FFmpeg.
  EXPECT_EQ(r.error().kind, report::FailureKind::FfmpegDownload);
  EXPECT_TRUE(is_regular_file_follow(folder / "ffmpeg"));
  EXPECT_FALSE(exists_follow(folder / "ffprobe.zip"));
  EXPECT_EQ(curl_downloads().size(), 3u);
}

TEST_F(EnsureFfmpeg, EachToolMustBeInItsZipAndRunBeforeItIsInstalled) {
  const std::vector<testing::ArchiveFile> readme = {{"README", "no tool here", false}};
  const std::vector<testing::ArchiveFile> crashing = {
      {"ffprobe", "#!/bin/sh\nkill -SEGV $$\n", true}};
  struct Case {
    const char* name;
    std::vector<testing::ArchiveFile> ffmpeg_zip, ffprobe_zip;
    std::string log;
  } cases[] = {
      {"ffprobe zip without ffprobe",
       {},
       readme,
       "The downloaded ffprobe cannot be used: ffprobe is missing"},
      {"ffmpeg zip without ffmpeg",
       readme,
       {},
       "The downloaded ffmpeg cannot be used: ffmpeg is missing"},
      {"ffprobe that crashes",
       {},
       crashing,
       "The downloaded ffprobe cannot be used: ffprobe -version failed: signal: 11 (SIGSEGV)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(www);
    fs::create_directories(www);
    fs::remove_all(runtime);
    app = testing::make_fake_app();
    publish("snapshot", "ffmpeg", c.ffmpeg_zip);
    publish("snapshot", "ffprobe", c.ffprobe_zip);
    auto r = ensure_ffmpeg(*app->reporter(), runtime, table(), limits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text, kFailed) << c.name;
    const auto logs = app->logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), c.log), logs.end()) << c.name;
    // Nothing that failed its check is left under a tool's name, nor any staging folder.
    for (const auto& e : fs::directory_iterator(runtime)) EXPECT_EQ(e.path(), folder) << c.name;
  }
}

TEST_F(EnsureFfmpeg, ProvisionedToolThatCannotRunIsReplacedOnce) {
  touch(folder / "ffmpeg");
  // A truncated program, as a killed unzip left it in earlier versions.
  ASSERT_TRUE(
      write_file(folder / "ffprobe", read_file(ZEFRA_FAKE_BACKEND).value().substr(0, 4096)));
  fs::permissions(folder / "ffprobe", fs::perms(0755));
  publish("snapshot", "ffmpeg");
  publish("snapshot", "ffprobe");

  auto r = ensure_ffmpeg(*app->reporter(), runtime, table(), limits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, folder);
  const auto logs = app->logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_TRUE(logs[0].starts_with("The provisioned ffprobe cannot run (ffprobe -version failed: "))
      << logs[0];
  EXPECT_EQ(steps(), std::vector<int>{78});
  EXPECT_EQ(testing::run_checked(os::make_command((folder / "ffprobe").string(), {})),
            "ffprobe fake\n");

  // Working tools are used as they are.
  fs::remove(commands_log);
  ASSERT_TRUE(ensure_ffmpeg(*app->reporter(), runtime, table(), limits));
  EXPECT_TRUE(commands().empty());
}

TEST_F(EnsureFfmpeg, UnzipFailureIsReturnedAndNothingLeft) {
  const fs::path bad = www / "download/bad/ffmpeg.zip";
  fs::create_directories(bad.parent_path());
  ASSERT_TRUE(write_file(bad, "not a zip at all"));
  testing::write_sidecar(bad);
  server->add_redirect(redirect("snapshot", "ffmpeg"), "/download/bad/ffmpeg.zip");
  auto r = ensure_ffmpeg(*app->reporter(), runtime, table(), limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Command exited with status exit status: 9");
  for (const auto& e : fs::directory_iterator(runtime)) EXPECT_EQ(e.path(), folder);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(EnsureFfmpeg, FolderThatCannotBeMade) {
  ASSERT_TRUE(write_file(tmp / "blocker", "a file"));
  auto r = ensure_ffmpeg(*app->reporter(), tmp / "blocker", table(), limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "mkdir ffmpeg failed: Not a directory (os error 20)");
}

}  // namespace
}  // namespace zefra
