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
  EXPECT_EQ(ensure_uv(app->handle(), runtime, server->url(path)), on_path);
  fs::remove(on_path);
  EXPECT_EQ(ensure_uv(app->handle(), runtime, server->url(path)), in_home);
  const auto local = install_fake_uv(runtime);
  install_fake_uv(tmp / "tools");
  EXPECT_EQ(ensure_uv(app->handle(), runtime, server->url(path)), local);
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(commands().empty());
}

TEST_F(EnsureUv, DownloadsVerifiesAndUnpacks) {
  const std::string url = testing::publish_uv(*server, path);
  auto uv = ensure_uv(app->handle(), runtime, url);
  ASSERT_TRUE(uv) << uv.error();
  EXPECT_EQ(*uv, runtime / "uv");
  EXPECT_EQ(runtime_entries(), (std::vector<std::string>{"uv", "uvx"}));
  EXPECT_EQ(testing::run_checked(platform::make_command(
                uv->string(), {"pip", "install", "--python", "/bin/sh", "x"})),
            "");
  const auto events = app->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["message"], "Downloading portable Python manager (uv)...");
  EXPECT_EQ(events[0]["log"], "[ 12%] Downloading portable Python manager (uv)...");
  EXPECT_EQ(steps(), std::vector<int>{12});
  const std::string archive = (runtime / "uv.tar.gz").string();
  EXPECT_EQ(
      commands(),
      (std::vector<std::string>{
          call(
              {"curl", "--proto", "=https", "--proto-redir", "=https", "-fSL", url, "-o", archive}),
          call({"curl", "--proto", "=https", "--proto-redir", "=https", "-fsSL", url + ".sha256"}),
          call({"tar", "-xzf", archive, "--strip-components=1", "-C", runtime.string()}),
      }));
}

TEST_F(EnsureUv, HttpErrorStopsBeforeTar) {
  auto uv = ensure_uv(app->handle(), runtime, server->url("/missing/uv.tar.gz"));
  ASSERT_FALSE(uv);
  EXPECT_EQ(uv.error(), "Command exited with status exit status: 22");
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
  auto uv = ensure_uv(app->handle(), runtime, url);
  ASSERT_FALSE(uv);
  EXPECT_TRUE(
      uv.error().starts_with("Checksum verification failed for " + url + ": expected SHA-256 ffff"))
      << uv.error();
  EXPECT_TRUE(runtime_entries().empty());
  for (const auto& c : commands()) EXPECT_FALSE(c.starts_with("tar|")) << c;
}

TEST_F(EnsureUv, UnpackingProblems) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> build;
    std::string error;
    bool archive_left;
  } cases[] = {
      {"corrupt archive", [](const fs::path& a) { ASSERT_TRUE(write_file(a, "this is not gzip")); },
       "Command exited with status exit status: 2", true},
      {"no uv inside",
       [](const fs::path& a) {
         testing::make_tar_gz(a, "top", {{"uvx", "#!/bin/sh\n", true}});
       },
       "uv binary was not found after extraction", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(runtime);
    const fs::path archive = www / "uv.tar.gz";
    c.build(archive);
    testing::write_sidecar(archive);
    auto uv = ensure_uv(app->handle(), runtime, server->url("/uv.tar.gz"));
    ASSERT_FALSE(uv) << c.name;
    EXPECT_EQ(uv.error(), c.error) << c.name;
    EXPECT_EQ(exists_follow(runtime / "uv.tar.gz"), c.archive_left) << c.name;
  }
}

TEST_F(EnsureUv, RuntimeFolderThatCannotBeMade) {
  ASSERT_TRUE(write_file(tmp / "blocker", "a file"));
  auto uv = ensure_uv(app->handle(), tmp / "blocker/runtime", server->url(path));
  ASSERT_FALSE(uv);
  EXPECT_EQ(uv.error(), "mkdir runtime failed: Not a directory (os error 20)");
  EXPECT_EQ(steps(), std::vector<int>{12});
}

}  // namespace
}  // namespace zefra
