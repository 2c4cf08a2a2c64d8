#include "provision/verified_download.h"

#include <gtest/gtest.h>

#include "common/fs_util.h"
#include "support/fake_app.h"
#include "support/http_fixture.h"
#include "support/scratch.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::HttpServer;
using testing::make_fake_app;
using testing::TempDir;

const settings::DownloadLimits kLimits;  // the shipped ones

TEST(Sha256, MatchesKnownDigestsAndTheSystemTool) {
  TempDir tmp;
  struct Case {
    std::string content, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file(tmp / "f", c.content));
    EXPECT_EQ(sha256_file_hex(tmp / "f"), c.hex);
  }
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>(i * 7919 % 251);
  ASSERT_TRUE(write_file(tmp / "big", big));
  EXPECT_EQ(sha256_file_hex(tmp / "big"), testing::sha256_hex(tmp / "big"));
  auto missing = sha256_file_hex(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(Sha256Line, AcceptsThePublishedFormOnly) {
  const std::string hex(64, 'a');
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  struct Case {
    std::string text;
    std::optional<std::string> digest;
  } cases[] = {
      {hex + "  uv-x86_64-unknown-linux-gnu.tar.gz\n", hex},
      {hex + " *ffmpeg.zip\n", hex},
      {hex, hex},
      {hex + "\n", hex},
      {upper + "  f\n", "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
      {"", std::nullopt},
      {hex.substr(1) + "  f\n", std::nullopt},
      {hex + "0  f\n", std::nullopt},
      {"g" + hex.substr(1) + "  f\n", std::nullopt},
      {"<html><body>Not the checksum</body></html>\n", std::nullopt},
      {"  " + hex + "  f\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_sha256_line(c.text);
    if (c.digest) {
      EXPECT_EQ(r, *c.digest) << c.text;
    } else {
      EXPECT_FALSE(r) << c.text;
    }
  }
}

TEST(SidecarUrl, AppendsToThePath) {
  EXPECT_EQ(sidecar_url("https://h/a/uv.tar.gz"), "https://h/a/uv.tar.gz.sha256");
  EXPECT_EQ(sidecar_url("https://h/a/f.zip?x=1"), "https://h/a/f.zip.sha256?x=1");
  EXPECT_EQ(sidecar_url("https://h/a/f.zip#top"), "https://h/a/f.zip.sha256#top");
}

class VerifiedDownload : public ::testing::Test {
 protected:
  TempDir tmp;
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<testing::ScopedEnv> path_env;
  fs::path archive;
  void SetUp() override {
    // curl as a loopback stand-in: the https-only restriction applies to plain http here.
    path_env = std::make_unique<testing::ScopedEnv>(
        "PATH", testing::make_tool_dir(tmp / "tools", std::nullopt).string());
    fs::create_directories(tmp / "www");
    server = std::make_unique<HttpServer>(tmp / "www");
    testing::make_zip(tmp / "www/a.zip", {{"tool", "#!/bin/sh\n", true}});
    archive = tmp / "got.zip";
    fs::copy_file(tmp / "www/a.zip", archive);
  }
};

// The real curl, told to speak https only, refuses the plain-http server outright.
TEST_F(VerifiedDownload, CurlRefusesEverythingButHttps) {
  testing::write_sidecar(tmp / "www/a.zip");
  auto app = make_fake_app();
  testing::ScopedEnv system_path("PATH", "/usr/bin:/bin");
  auto r = verify_download(*app->reporter(), kLimits, archive, "A", server->url("/a.zip.sha256"));
  ASSERT_FALSE(r) << "plain http was accepted";
  EXPECT_NE(r.error().text.find("could not be fetched"), std::string::npos) << r.error().text;
  auto resolved = resolve_final_url(*app->reporter(), kLimits, server->url("/a.zip"));
  EXPECT_FALSE(resolved) << "plain http was followed to " << *resolved;
}

TEST_F(VerifiedDownload, AcceptsAMatchingChecksum) {
  testing::write_sidecar(tmp / "www/a.zip");
  auto app = make_fake_app();
  auto r = verify_download(*app->reporter(), kLimits, archive, "A", server->url("/a.zip.sha256"));
  EXPECT_TRUE(r) << r.error();
  EXPECT_TRUE(is_regular_file_follow(archive));
}

TEST_F(VerifiedDownload, RejectsAndDeletesOnEveryFailure) {
  const std::string sidecar = server->url("/a.zip.sha256");
  const std::string wrong(64, '0');
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no checksum published (404)
    std::string error;
    // Only an archive that does not match is an altered download; a checksum that could not be
    // had says nothing about the archive.
    report::FailureKind kind;
  } cases[] = {
      {"mismatch", wrong + "  a.zip\n", "expected SHA-256 " + wrong + ", got ",
       report::FailureKind::Checksum},
      {"malformed", std::string("checksum: none\n"), "checksum file " + sidecar + " is malformed",
       report::FailureKind::Other},
      {"missing", std::nullopt,
       "checksum file " + sidecar +
           " could not be fetched (Command exited with status exit status: 22)",
       report::FailureKind::Other},
  };
  for (const auto& c : cases) {
    fs::remove(tmp / "www/a.zip.sha256");
    if (c.content) {
      ASSERT_TRUE(write_file(tmp / "www/a.zip.sha256", *c.content));
    }
    fs::copy_file(tmp / "www/a.zip", archive, fs::copy_options::overwrite_existing);
    auto app = make_fake_app();
    auto r = verify_download(*app->reporter(), kLimits, archive, "http://x/a.zip", sidecar);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(
        r.error().text.starts_with("Checksum verification failed for http://x/a.zip: " + c.error))
        << r.error();
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_FALSE(exists_follow(archive)) << c.name;
  }
}

TEST_F(VerifiedDownload, ResolvesRedirectsToTheFinalAddress) {
  server->add_redirect("/latest/a.zip", "/stage/a.zip");
  server->add_redirect("/stage/a.zip", "/builds/7/a.zip");
  fs::create_directories(tmp / "www/builds/7");
  fs::copy_file(tmp / "www/a.zip", tmp / "www/builds/7/a.zip");
  auto app = make_fake_app();
  EXPECT_EQ(resolve_final_url(*app->reporter(), kLimits, server->url("/latest/a.zip")),
            server->url("/builds/7/a.zip"));
  EXPECT_EQ(resolve_final_url(*app->reporter(), kLimits, server->url("/a.zip")), server->url("/a.zip"));
  auto gone = resolve_final_url(*app->reporter(), kLimits, server->url("/nothing.zip"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, "Command exited with status exit status: 22");
  // curl's own complaint reaches the log.
  EXPECT_FALSE(app->logs().empty());
}

}  // namespace
}  // namespace zefra
