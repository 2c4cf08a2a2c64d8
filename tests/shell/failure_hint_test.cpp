#include "os/host_os.h"
#include "report/failure_hint.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "shell/boot_event.h"
#include "support/fake_app.h"

namespace zefra {
namespace {

using report::Failure;
using report::FailureKind;
using report::format_bytes;

// The hint of a failure of `kind` with no details.
std::string hint_of(FailureKind kind, const std::optional<std::filesystem::path>& data,
                    std::optional<std::uint64_t> bytes = std::nullopt) {
  return report::failure_hint_text(Failure{kind, "x", bytes}, data).value_or("(none)");
}

const std::string kCurl6 = "Command exited with status exit status: 6";

TEST(FailureHint, TheKindTravelsWithTheFailureThroughItsWrappers) {
  // The error may wrap the failure's text ("Failed to download ffmpeg: ..."): the kind stays.
  const auto wrapped = report::with_context("Failed to download ffmpeg",
                                            Failure{FailureKind::Network, kCurl6, std::nullopt});
  EXPECT_EQ(wrapped.text, "Failed to download ffmpeg: " + kCurl6);
  EXPECT_EQ(wrapped.kind, FailureKind::Network);
  EXPECT_TRUE(report::failure_hint_text(wrapped, std::nullopt).has_value());
  // A failure of no known cause gets no hint, whatever its text says.
  EXPECT_FALSE(report::failure_hint_text(report::fail(kCurl6), std::nullopt).has_value());
  EXPECT_FALSE(
      report::failure_hint_text(report::fail("write failed: No space left on device"), std::nullopt)
          .has_value());
}

TEST(FailureHint, SystemErrorsExplainThemselves) {
  struct Case {
    int errnum;
    std::string text;
    FailureKind kind;
  } cases[] = {
      {ENOSPC, "mkdir runtime failed: No space left on device (os error 28)", FailureKind::DiskFull},
      {ENOTDIR, "mkdir runtime failed: Not a directory (os error 20)", FailureKind::Other},
      {EACCES, "mkdir runtime failed: Permission denied (os error 13)", FailureKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto failure =
        report::fail_os("mkdir runtime failed", std::error_code(c.errnum, std::generic_category()));
    EXPECT_EQ(failure.text, c.text);
    EXPECT_EQ(failure.kind, c.kind);
  }
}

TEST(FailureHint, SaysWhatToDo) {
  const std::filesystem::path data = "/home/u/.local/share/app.id";
  const auto network = hint_of(FailureKind::Network, data);
  for (const char* var : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "NO_PROXY", "README"}) {
    EXPECT_NE(network.find(var), std::string::npos) << var;
  }
  const auto checksum = hint_of(FailureKind::Checksum, data);
  EXPECT_NE(checksum.find("altered or cut short"), std::string::npos);
  EXPECT_NE(checksum.find("Retry"), std::string::npos);
  EXPECT_EQ(hint_of(FailureKind::DiskFull, data, 50u << 20),
            "The disk is full. Free space on the drive that holds the data folder "
            "(/home/u/.local/share/app.id); about 50.0 MB is needed, then retry.");
  EXPECT_EQ(hint_of(FailureKind::DiskFull, std::nullopt),
            "The disk is full. Free space on the drive that holds the data folder, then retry.");
  EXPECT_EQ(format_bytes(812), "812 B");
  EXPECT_EQ(format_bytes(1536), "1.5 KB");
  EXPECT_EQ(format_bytes(std::uint64_t{3} << 30), "3.0 GB");
  EXPECT_EQ(format_bytes(std::uint64_t{200} << 20), "200 MB");
}

// Every hint that may come of the network sends the user to the one place to set it.
TEST(FailureHint, NetworkHintsNameTheNetworkSettingsPanel) {
  for (const auto kind : {FailureKind::Network, FailureKind::Stalled, FailureKind::Certificate,
                          FailureKind::Proxy, FailureKind::FfmpegDownload}) {
    for (const auto host : {os::HostOs::Linux, os::HostOs::MacOS}) {
      const auto hint = report::failure_hint_text(Failure{kind, "x", std::nullopt}, std::nullopt,
                                                  host);
      ASSERT_TRUE(hint.has_value()) << static_cast<int>(kind);
      EXPECT_NE(hint->find("Network settings"), std::string::npos) << *hint;
    }
  }
}

TEST(FailureHint, FfmpegThatCannotBeDownloadedPointsToTheMachinesOwn) {
  const Failure failure{FailureKind::FfmpegDownload, "Failed to download ffmpeg: x", std::nullopt};
  struct Case {
    os::HostOs host;
    const char* install;
  } cases[] = {{os::HostOs::Linux, "sudo apt install ffmpeg"},
               {os::HostOs::MacOS, "brew install ffmpeg"}};
  for (const auto& c : cases) {
    const auto hint = report::failure_hint_text(failure, std::nullopt, c.host);
    ASSERT_TRUE(hint.has_value());
    EXPECT_NE(hint->find("machine's own FFmpeg"), std::string::npos) << *hint;
    EXPECT_NE(hint->find(c.install), std::string::npos) << *hint;
    EXPECT_NE(hint->find("retry"), std::string::npos) << *hint;
  }
}

TEST(EmitErr, CarriesTheHintAfterTheFiveMembers) {
  auto app = testing::make_fake_app();
  app->set_data_dir(std::filesystem::path("/data/app"));
  emit_err(app->handle(), Failure{FailureKind::Network, kCurl6, std::nullopt}, app->data_dir());
  emit_err(app->handle(), report::fail("Backend did not become ready"), app->data_dir());
  const auto scripts = app->scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0],
            "window.__onBootEvent && window.__onBootEvent({\"message\":\"Setup failed\","
            "\"pct\":null,\"log\":\"ERROR: " +
                kCurl6 + "\",\"error\":\"" + kCurl6 + "\",\"url\":null,\"hint\":\"" +
                hint_of(FailureKind::Network, "/data/app") + "\"});");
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
