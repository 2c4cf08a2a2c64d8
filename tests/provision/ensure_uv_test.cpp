#include "provision/ensure_uv.h"

#include <gtest/gtest.h>

#include "provision_env.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::call;

class EnsureUv : public testing::ProvisionTest {
 protected:
  const std::string path = "/astral-sh/uv/releases/latest/download/uv-test.tar.gz";
  std::vector<std::string> runtime_entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(runtime, ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(EnsureUv, PrefersTheProvisionedCopyThenTheMachines) {
  const auto on_path = install_fake_uv(tmp / "tools");
  const auto in_home = install_fake_uv(tmp / "home/.local/bin");
  EXPECT_EQ(ensure_uv(*app->reporter(), runtime, server->url(path), limits), on_path);
  fs::remove(on_path);
  EXPECT_EQ(ensure_uv(*app->reporter(), runtime, server->url(path), limits), in_home);
  const auto local = install_fake_uv(runtime);
  install_fake_uv(tmp / "tools");
  EXPECT_EQ(ensure_uv(*app->reporter(), runtime, server->url(path), limits), local);
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(commands().empty());
}

TEST_F(EnsureUv, DownloadsVerifiesAndUnpacks) {
  const std::string url = testing::publish_uv(*server, path);
  auto uv = ensure_uv(*app->reporter(), runtime, url, limits);
  ASSERT_TRUE(uv) << uv.error();
  EXPECT_EQ(*uv, runtime / "uv");
  EXPECT_EQ(runtime_entries(), (std::vector<std::string>{"uv", "uvx"}));
  EXPECT_EQ(testing::run_checked(os::make_command(
                uv->string(), {"pip", "install", "--python", "/bin/sh", "x"})),
            "");
  const auto events = app->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["message"], "Downloading portable Python manager (uv)...");
  EXPECT_EQ(events[0]["log"], "[ 12%] Downloading portable Python manager (uv)...");
  EXPECT_EQ(steps(), std::vector<int>{12});
  // Downloaded beside its final name in the runtime folder's downloads folder (continued from
  // there by a later attempt), unpacked in a staging folder; both gone afterwards.
  const auto cmds = commands();
  ASSERT_EQ(cmds.size(), 3u);
  const std::string staging_prefix = (runtime / ".unpack-uv-").string();
  const auto staging = cmds[2].substr(cmds[2].find(staging_prefix));
  const std::string dir = staging.substr(0, staging.find('/', staging_prefix.size()));
  const std::string archive = (runtime / "downloads/uv.tar.gz").string();
  EXPECT_EQ(cmds[0], call(testing::curl_line(testing::kTransfer,
                                             {"-fSL", "-C", "-", url, "-o", archive + ".part"})));
  EXPECT_EQ(cmds[1], call(testing::curl_line(testing::kSmallRequest, {"-fsSL", url + ".sha256"})));
  EXPECT_EQ(cmds[2], call({"tar", "-xzf", archive, "--strip-components=1", "-C",
                           dir + "/unpacked"}));
  EXPECT_FALSE(exists_follow(dir));
  EXPECT_FALSE(exists_follow(runtime / "downloads"));
}

TEST_F(EnsureUv, HttpErrorStopsBeforeTar) {
  auto uv = ensure_uv(*app->reporter(), runtime, server->url("/missing/uv.tar.gz"), limits);
  ASSERT_FALSE(uv);
  EXPECT_EQ(uv.error().text, "Command exited with status exit status: 22");
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_TRUE(commands()[0].starts_with("curl|"));
  EXPECT_FALSE(exists_follow(runtime / "uv"));
  // curl's complaint is in the log.
  bool logged = false;
  for (const auto& l : app->logs()) logged |= l.find("404") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(EnsureUv, ChecksumMismatchDeletesTheArchiveUnopened) {
  const std::string url = testing::publish_uv(*server, path);
  testing::write_sidecar(www / fs::path(path).relative_path(), std::string(64, 'f'));
  auto uv = ensure_uv(*app->reporter(), runtime, url, limits);
  ASSERT_FALSE(uv);
  EXPECT_TRUE(
      uv.error().text.starts_with("Checksum verification failed for " + url + ": expected SHA-256 ffff"))
      << uv.error();
  EXPECT_TRUE(runtime_entries().empty());
  for (const auto& c : commands()) EXPECT_FALSE(c.starts_with("tar|")) << c;
}

TEST_F(EnsureUv, UnpackingProblems) {
  // A uv that is cut short or crashes: part of a real program, as a killed tar leaves it.
  const auto truncated = read_file(ZEFRA_FAKE_BACKEND).value().substr(0, 4096);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> build;
    std::string error;
  } cases[] = {
      {"corrupt archive", [](const fs::path& a) { ASSERT_TRUE(write_file(a, "this is not gzip")); },
       "Command exited with status exit status: 2"},
      {"no uv inside",
       [](const fs::path& a) {
         testing::make_tar_gz(a, "top", {{"uvx", "#!/bin/sh\n", true}});
       },
       "uv binary was not found after extraction"},
      {"truncated uv",
       [&](const fs::path& a) {
         testing::make_tar_gz(a, "top", {{"uv", truncated, true}});
       },
       "The downloaded uv cannot run: uv --version failed: "},
      {"uv that crashes",
       [](const fs::path& a) {
         testing::make_tar_gz(a, "top", {{"uv", "#!/bin/sh\nkill -SEGV $$\n", true}});
       },
       "The downloaded uv cannot run: uv --version failed: signal: 11 (SIGSEGV)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(runtime);
    const fs::path archive = www / "uv.tar.gz";
    c.build(archive);
    testing::write_sidecar(archive);
    auto uv = ensure_uv(*app->reporter(), runtime, server->url("/uv.tar.gz"), limits);
    ASSERT_FALSE(uv) << c.name;
    EXPECT_TRUE(uv.error().text.starts_with(c.error)) << c.name << ": " << uv.error().text;
    // Nothing is left: no uv under its final name, no staging folder.
    EXPECT_TRUE(runtime_entries().empty()) << c.name;
  }
}

TEST_F(EnsureUv, ProvisionedUvThatCannotRunIsReplacedOnce) {
  const std::string url = testing::publish_uv(*server, path);
  // What a tar killed part-way through left by earlier versions: the start of a program.
  fs::create_directories(runtime);
  ASSERT_TRUE(write_file(runtime / "uv", read_file(ZEFRA_FAKE_BACKEND).value().substr(0, 4096)));
  fs::permissions(runtime / "uv", fs::perms(0755));

  auto uv = ensure_uv(*app->reporter(), runtime, url, limits);
  ASSERT_TRUE(uv) << uv.error();
  EXPECT_EQ(*uv, runtime / "uv");
  // The replacement is the published stand-in, which says so in its version line.
  EXPECT_TRUE(testing::run_checked(os::make_command(uv->string(), {"--version"}))
                  .ends_with("(fake 2025-01-01)\n"));
  const auto logs = app->logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_TRUE(logs[0].starts_with("The provisioned uv cannot run (uv --version failed: "))
      << logs[0];
  EXPECT_TRUE(logs[0].ends_with("); removing it and installing it again...")) << logs[0];
  EXPECT_EQ(steps(), std::vector<int>{12});

  // A uv that works is used as it is, without a download.
  fs::remove(commands_log);
  ASSERT_TRUE(ensure_uv(*app->reporter(), runtime, url, limits));
  EXPECT_TRUE(commands().empty());
}

TEST_F(EnsureUv, RuntimeFolderThatCannotBeMade) {
  ASSERT_TRUE(write_file(tmp / "blocker", "a file"));
  auto uv = ensure_uv(*app->reporter(), tmp / "blocker/runtime", server->url(path), limits);
  ASSERT_FALSE(uv);
  EXPECT_EQ(uv.error().text, "mkdir runtime failed: Not a directory (os error 20)");
  EXPECT_EQ(steps(), std::vector<int>{12});
}

}  // namespace
}  // namespace zefra
