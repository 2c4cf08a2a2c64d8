// A download server that stops sending (headers, then nothing) ends the request with the
// stall error and its hint; the same download works on the next try once the server sends.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "provision/ensure_ffmpeg.h"
#include "provision/ensure_uv.h"
#include "provision_env.h"
#include "report/failure_hint.h"
#include "shell/boot_event.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using report::FailureKind;

constexpr std::string_view kStallHint =
    "The download stalled: check the connection or the proxy (Network settings), then retry";

// Longest a provisioning call may take here; past it the stand-in server is stopped so that
// the test ends (with a failure) instead of hanging like the stalled download.
constexpr auto kCallDeadline = std::chrono::seconds(90);

class DownloadStall : public testing::ProvisionTest {
 protected:
  const std::string uv_path = "/astral-sh/uv/releases/latest/download/uv-test.tar.gz";
  static std::string ffmpeg_redirect(const std::string& channel, const std::string& tool) {
    return "/redirect/latest/linux/amd64/" + channel + "/" + tool + ".zip";
  }
  std::array<settings::FfmpegTool, 2> ffmpeg_table() const {
    auto tool = [&](const std::string& name) {
      return settings::FfmpegTool{name,
                                  {server->url(ffmpeg_redirect("snapshot", name)),
                                   server->url(ffmpeg_redirect("release", name))}};
    };
    return {tool("ffmpeg"), tool("ffprobe")};
  }
  void publish_ffmpeg() {
    for (const std::string channel : {"snapshot", "release"}) {
      for (const std::string tool : {"ffmpeg", "ffprobe"}) {
        testing::publish_ffmpeg_tool(*server, ffmpeg_redirect(channel, tool),
                                     "/download/linux/amd64/" + channel + "-build", tool);
      }
    }
  }

  // Runs `call` on a thread of its own; stops the server if it outlives kCallDeadline.
  std::expected<void, report::Failure> bounded(
      std::function<std::expected<void, report::Failure>()> call) {
    auto done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(kCallDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "the download hung; stopping the server";
      server.reset();
    }
    return done.get();
  }
};

TEST_F(DownloadStall, EndsInTheStallErrorAndTheRetrySucceeds) {
  struct Case {
    const char* name;
    bool uv;                           // ensure_uv, else ensure_ffmpeg
    std::vector<std::string> stalled;  // paths that stall (HEAD only for a redirect)
    settings::DownloadLimits limits;
    std::string error_start;
  } cases[] = {
      // The archive stalls: the low-speed limit ends it (the total time limit would not:
      // archives have none).
      {"uv archive",
       true,
       {uv_path},
       {std::chrono::seconds(5), 1024, std::chrono::seconds(1), std::chrono::seconds(600)},
       "Command exited with status exit status: 28"},
      // The checksum stalls with a low-speed limit far off: the small-request limit ends it.
      {"uv checksum",
       true,
       {uv_path + ".sha256"},
       {std::chrono::seconds(5), 1024, std::chrono::seconds(600), std::chrono::seconds(1)},
       "Checksum verification failed for "},
      // The question where FFmpeg's redirect lands stalls for every address.
      {"ffmpeg redirect",
       false,
       {ffmpeg_redirect("snapshot", "ffmpeg"), ffmpeg_redirect("release", "ffmpeg")},
       {std::chrono::seconds(5), 1024, std::chrono::seconds(600), std::chrono::seconds(1)},
       "Failed to download ffmpeg: Checksum verification failed for "},
  };
  const std::string uv_url = testing::publish_uv(*server, uv_path);
  publish_ffmpeg();
  app->set_data_dir(data);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(runtime, ec);
    for (const auto& p : c.stalled) server->set_stalled(p, true);
    auto run = [&]() -> std::expected<void, report::Failure> {
      if (c.uv) {
        auto uv = ensure_uv(*app->reporter(), runtime, uv_url, c.limits);
        if (!uv) return std::unexpected(uv.error());
        return {};
      }
      auto dir = ensure_ffmpeg(*app->reporter(), runtime, ffmpeg_table(), c.limits);
      if (!dir) return std::unexpected(dir.error());
      return {};
    };
    auto stalled = bounded(run);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind, FailureKind::Stalled) << stalled.error();
    EXPECT_TRUE(stalled.error().text.starts_with(c.error_start)) << stalled.error();
    EXPECT_NE(stalled.error().text.find("28"), std::string::npos) << stalled.error();
    // The page's error event carries the stall hint.
    emit_err(app->handle(), stalled.error());
    const auto last = app->events().back();
    EXPECT_EQ(last["error"], stalled.error().text);
    EXPECT_EQ(last.value("hint", std::string()), kStallHint);
    // Nothing half-done is left to be mistaken for an install.
    EXPECT_FALSE(exists_follow(runtime / "uv"));
    EXPECT_FALSE(exists_follow(runtime / "ffmpeg/ffmpeg"));

    // Retry, with the server sending again.
    for (const auto& p : c.stalled) server->set_stalled(p, false);
    auto retried = bounded(run);
    EXPECT_TRUE(retried) << retried.error();
    EXPECT_TRUE(exists_follow(c.uv ? runtime / "uv" : runtime / "ffmpeg/ffprobe"));
  }
}

TEST(StallHint, IsTheStalledKindsAlone) {
  EXPECT_EQ(report::failure_hint_text({FailureKind::Stalled, "x", std::nullopt}, std::nullopt),
            std::string(kStallHint));
  EXPECT_NE(report::failure_hint_text({FailureKind::Network, "x", std::nullopt}, std::nullopt),
            std::string(kStallHint));
}

}  // namespace
}  // namespace zefra
