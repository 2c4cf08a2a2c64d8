#include "shell/failure_hint.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell/boot_event.h"
#include "support/fake_app.h"

namespace zefra {
namespace {

const std::string kCurl6 = "Command exited with status exit status: 6";

TEST(FailureHint, NotesOfThisThreadMatchTheErrorThatEndsTheRun) {
  clear_failure_notes();
  note_failure(kCurl6, FailureHint{FailureKind::Network, std::nullopt});
  // Read on another thread, the note is not there.
  std::optional<FailureHint> elsewhere;
  std::thread([&] { elsewhere = failure_hint_for(kCurl6); }).join();
  EXPECT_FALSE(elsewhere.has_value());
  // The error may wrap the noted text ("Failed to download ffmpeg: ...").
  auto hint = failure_hint_for("Failed to download ffmpeg: " + kCurl6);
  ASSERT_TRUE(hint.has_value());
  EXPECT_EQ(hint->kind, FailureKind::Network);
  // The notes are used up by the error they explained.
  EXPECT_FALSE(failure_hint_for(kCurl6).has_value());

  // A note for another text does not explain this error; a cleared one explains nothing.
  note_failure("Command exited with status exit status: 23",
               FailureHint{FailureKind::DiskFull, 1024});
  EXPECT_FALSE(failure_hint_for("Command exited with status exit status: 2").has_value());
  note_failure(kCurl6, FailureHint{FailureKind::Network, std::nullopt});
  clear_failure_notes();
  EXPECT_FALSE(failure_hint_for(kCurl6).has_value());
}

TEST(FailureHint, TextsTheSystemWritesExplainThemselves) {
  clear_failure_notes();
  struct Case {
    std::string error;
    std::optional<FailureKind> kind;
  } cases[] = {
      {"Checksum verification failed for https://h/uv.tar.gz: expected SHA-256 " +
           std::string(64, 'a') + ", got " + std::string(64, 'b'),
       FailureKind::Checksum},
      {"Failed to download ffprobe: Checksum verification failed for https://h/p: expected "
       "SHA-256 00, got 11",
       FailureKind::Checksum},
      {"mkdir runtime failed: No space left on device (os error 28)", FailureKind::DiskFull},
      // A checksum file that could not be fetched is not an altered download.
      {"Checksum verification failed for https://h/uv.tar.gz: checksum file "
       "https://h/uv.tar.gz.sha256 could not be fetched (x)",
       std::nullopt},
      {"Command exited with status exit status: 2", std::nullopt},
      {"Backend did not become ready", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto hint = failure_hint_for(c.error);
    ASSERT_EQ(hint.has_value(), c.kind.has_value());
    if (hint) {
      EXPECT_EQ(hint->kind, *c.kind);
    }
  }
}

TEST(FailureHint, SaysWhatToDo) {
  const std::filesystem::path data = "/home/u/.local/share/app.id";
  const auto network = failure_hint_text({FailureKind::Network, std::nullopt}, data);
  for (const char* var : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "NO_PROXY", "README"}) {
    EXPECT_NE(network.find(var), std::string::npos) << var;
  }
  const auto checksum = failure_hint_text({FailureKind::Checksum, std::nullopt}, data);
  EXPECT_NE(checksum.find("altered or cut short"), std::string::npos);
  EXPECT_NE(checksum.find("Retry"), std::string::npos);
  EXPECT_EQ(failure_hint_text({FailureKind::DiskFull, 50u << 20}, data),
            "The disk is full. Free space on the drive that holds the data folder "
            "(/home/u/.local/share/app.id); about 50.0 MB is needed, then retry.");
  EXPECT_EQ(failure_hint_text({FailureKind::DiskFull, std::nullopt}, std::nullopt),
            "The disk is full. Free space on the drive that holds the data folder, then retry.");
  EXPECT_EQ(format_bytes(812), "812 B");
  EXPECT_EQ(format_bytes(1536), "1.5 KB");
  EXPECT_EQ(format_bytes(std::uint64_t{3} << 30), "3.0 GB");
  EXPECT_EQ(format_bytes(std::uint64_t{200} << 20), "200 MB");
}

TEST(EmitErr, CarriesTheHintAfterTheFiveMembers) {
  auto app = testing::make_fake_app();
  app->set_data_dir(std::filesystem::path("/data/app"));
  clear_failure_notes();
  note_failure(kCurl6, FailureHint{FailureKind::Network, std::nullopt});
  emit_err(app->handle(), kCurl6);
  emit_err(app->handle(), "Backend did not become ready");
  const auto scripts = app->scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0],
            "window.__onBootEvent && window.__onBootEvent({\"message\":\"Setup failed\","
            "\"pct\":null,\"log\":\"ERROR: " +
                kCurl6 + "\",\"error\":\"" + kCurl6 + "\",\"url\":null,\"hint\":\"" +
                failure_hint_text({FailureKind::Network, std::nullopt}, "/data/app") + "\"});");
  // Without a hint the event is exactly what it always was.
  EXPECT_EQ(scripts[1],
            "window.__onBootEvent && window.__onBootEvent({\"message\":\"Setup failed\","
            "\"pct\":null,\"log\":\"ERROR: Backend did not become ready\",\"error\":\"Backend "
            "did not become ready\",\"url\":null});");
}

TEST(EmitDownload, WritesTheFiguresAfterTheFiveMembers) {
  auto app = testing::make_fake_app();
  emit_download(app->handle(), 18, DownloadProgress{512, 1024, 256});
  emit_download(app->handle(), std::nullopt, DownloadProgress{512, std::nullopt, 0});
  EXPECT_EQ(app->scripts(), (std::vector<std::string>{
                                "window.__onBootEvent && window.__onBootEvent({\"message\":null,"
                                "\"pct\":18,\"log\":null,\"error\":null,\"url\":null,"
                                "\"download\":{\"received\":512,\"total\":1024,\"speed\":256}});",
                                "window.__onBootEvent && window.__onBootEvent({\"message\":null,"
                                "\"pct\":null,\"log\":null,\"error\":null,\"url\":null,"
                                "\"download\":{\"received\":512,\"total\":null,\"speed\":0}});"}));
}

}  // namespace
}  // namespace zefra
