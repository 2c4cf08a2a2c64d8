// The look at the disk before a run's first download: which steps count, what the run does
// with too little or borderline space, and a real small file system.

#include "boot/disk_check.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "boot/boot_engine.h"
#include "boot_world.h"
#include "network/network_settings.h"
#include "provision/disk_space.h"
#include "provision/provision_env.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using settings::kGiB;
using settings::kMiB;

// PATH and HOME hold no uv or FFmpeg (ProvisionTest), the studio build is the demo one.
class DiskCheck : public ProvisionTest {
 protected:
  ScopedEnv no_torch_backend{"UV_TORCH_BACKEND", std::nullopt};
  ScopedEnv no_cache_env{"UV_CACHE_DIR", std::nullopt};
  ScopedEnv no_xdg_cache{"XDG_CACHE_HOME", std::nullopt};
  fs::path studio;
  BackendChild state;

  void SetUp() override {
    ProvisionTest::SetUp();
    studio = tmp / "studio";
    BootWorld::make_build(studio, {}, "2.0.0", "uvicorn\n");
    fs::create_directories(data);
    app->set_resource_dir(tmp / "app");
    app->set_data_dir(data);
  }
  void TearDown() override {
    state.child->take_and_stop();
    ProvisionTest::TearDown();
  }
  ProvisionPlan plan() {
    return make_plan({runtime, studio, data, data / ".runtime_ready_v1",
                      data / ".venv" / "bin" / "python"},
                     network::EffectiveNetwork{}, settings::SpaceEstimates{});
  }
  void tool(const fs::path& p, const std::string& script) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(write_file(p, script));
    fs::permissions(p, fs::perms(0755));
  }
};

TEST_F(DiskCheck, OnlyTheStepsThatWillRunCount) {
  const settings::SpaceEstimates e;
  // First launch on an empty machine: everything.
  EXPECT_EQ(space_of(plan()).size(), 5u);  // uv, Python, PyTorch, requirements, FFmpeg

  // Ready runtime, requirements recorded, FFmpeg provisioned: a warm launch writes nothing.
  fs::create_directories(data / ".venv" / "bin");
  ASSERT_TRUE(write_file(data / ".venv" / "bin" / "python", ""));
  ASSERT_TRUE(write_file(data / ".runtime_ready_v1", "ok"));
  ASSERT_TRUE(write_file(data / ".installed_reqs.txt", "uvicorn\n\n"));
  for (const char* name : {"ffmpeg", "ffprobe"}) {
    tool(runtime / "ffmpeg" / name, "#!/bin/sh\necho " + std::string(name) + " version 7\n");
  }
  EXPECT_TRUE(space_of(plan()).empty());
  std::vector<fs::path> asked;
  EXPECT_TRUE(check_space_before_downloads(
      *app->reporter(), plan(), data,
      [&](const fs::path& p) -> std::expected<os::FolderSpace, std::string> {
        asked.push_back(p);
        return os::FolderSpace{0, 7};
      }));
  EXPECT_TRUE(asked.empty()) << "a warm launch measured the disk";

  // A provisioned FFmpeg tool that cannot run is downloaded again: its space counts.
  tool(runtime / "ffmpeg" / "ffprobe", "#!/bin/sh\nexit 3\n");
  auto broken = space_of(plan());
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].data.lower, e.ffmpeg.data.lower);
  tool(runtime / "ffmpeg" / "ffprobe", "#!/bin/sh\necho ffprobe version 7\n");

  // Changed requirements: their install, and uv's download when there is no uv yet.
  ASSERT_TRUE(write_file(data / ".installed_reqs.txt", "uvicorn==0.1\n"));
  EXPECT_EQ(space_of(plan()).size(), 2u);
  install_fake_uv(runtime);
  const auto with_uv = space_of(plan());
  ASSERT_EQ(with_uv.size(), 1u);
  EXPECT_EQ(with_uv[0].data.lower, e.requirements.data.lower);
}

TEST_F(DiskCheck, TooLittleEndsTheRunBorderlineWarns) {
  const settings::SpaceEstimates e;
  ProvisionPlan steps;
  steps.runtime = true;
  steps.uv = ToolNeed{};
  steps.steps = {{report::Step::InstallingPython, e.python},
                 {report::Step::InstallingTorch, e.torch_cuda},
                 {report::Step::InstallingRequirements, e.requirements},
                 {report::Step::DownloadingFfmpeg, e.ffmpeg}};
  const auto need = sum_space(space_of(steps));
  std::vector<fs::path> asked;
  auto disk = [&](std::uint64_t free) -> os::FolderSpaceFn {
    return [&asked, free](const fs::path& p) -> std::expected<os::FolderSpace, std::string> {
      asked.push_back(p);
      return os::FolderSpace{free, 7};
    };
  };

  // The uv cache (HOME/.cache/uv, not there yet) shares the data folder's file system.
  auto r = check_space_before_downloads(*app->reporter(), steps, data, disk(need.both.lower - 1));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("Not enough free disk space for the Python runtime in " + data.string() +
                           ": "),
            std::string::npos)
      << r.error();
  EXPECT_NE(r.error().text.find("at least " + human_bytes(need.both.lower) + " needed"),
            std::string::npos)
      << r.error();
  EXPECT_EQ(asked, (std::vector<fs::path>{data, tmp / "home"}));
  EXPECT_TRUE(app->logs().empty());

  EXPECT_TRUE(
      check_space_before_downloads(*app->reporter(), steps, data, disk(need.both.lower + 1)));
  ASSERT_EQ(app->logs().size(), 1u);
  EXPECT_TRUE(app->logs()[0].starts_with("Warning: disk space is low for the Python runtime in " +
                                         data.string()))
      << app->logs()[0];

  EXPECT_TRUE(check_space_before_downloads(*app->reporter(), steps, data, disk(need.both.upper)));
  EXPECT_EQ(app->logs().size(), 1u);

  // Nothing to download: not even measured.
  asked.clear();
  EXPECT_TRUE(check_space_before_downloads(*app->reporter(), ProvisionPlan{}, data, disk(0)));
  EXPECT_TRUE(asked.empty());
}

TEST_F(DiskCheck, BootRunStopsBeforeItsFirstDownload) {
  // Real free space, impossible estimates: the run ends with the message and fetches nothing.
  settings::BootSettings s = fast_settings();
  s.downloads.uv_url = server->url("/uv.tar.gz");
  for (auto* step : {&s.space.python, &s.space.torch_cpu, &s.space.torch_cuda, &s.space.torch_rocm,
                     &s.space.requirements}) {
    step->data = {std::uint64_t{1} << 60, std::uint64_t{1} << 61};
  }
  app->set_resource_dir(tmp / "app");
  BootWorld::make_build(tmp / "app" / "resources", {}, "2.0.0");
  run_boot(boot_context(*app, state), s);
  const auto events = app->events();
  ASSERT_FALSE(events.empty());
  const auto& last = events.back();
  ASSERT_TRUE(last["error"].is_string()) << last.dump();
  EXPECT_TRUE(last["error"].get<std::string>().starts_with(
      "Not enough free disk space for the Python runtime in " + data.string()))
      << last.dump();
  EXPECT_TRUE(commands().empty()) << "something was downloaded or unpacked";
  EXPECT_FALSE(exists_follow(runtime / "uv"));
}

// The PyTorch index mirror set in Network settings gives the build that is installed, so the
// check counts that build's space, not the one uv would have picked for this machine.
TEST_F(DiskCheck, TheSpaceCheckCountsTheBuildThePyTorchMirrorServes) {
  network::NetworkSettings network;
  network.torch_mirror = "http://127.0.0.1:9/whl/cu128";
  ASSERT_TRUE(network::save_network_settings(data, network));
  settings::BootSettings s = fast_settings();
  s.space.torch_cuda.data = {std::uint64_t{1} << 60, std::uint64_t{1} << 61};
  app->set_resource_dir(tmp / "app");
  BootWorld::make_build(tmp / "app" / "resources", {}, "2.0.0");
  run_boot(boot_context(*app, state), s);
  const auto error = event_with(app->events(), "error");
  ASSERT_TRUE(error["error"].is_string()) << error.dump();
  EXPECT_TRUE(error["error"].get<std::string>().starts_with(
      "Not enough free disk space for the Python runtime in " + data.string()))
      << error.dump();
  EXPECT_TRUE(commands().empty()) << "something was downloaded or unpacked";
}

// A real file system of 4 MiB, mounted in a mount namespace of this test process only.
class SmallFileSystem : public DiskCheck {
 protected:
  fs::path small;
  bool mounted = false;
  void SetUp() override {
    DiskCheck::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (::unshare(CLONE_NEWNS) != 0) {
      GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    }
    // Keep the mount from propagating back to the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "cannot make mounts private: " << std::strerror(errno);
    }
    small = tmp / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(small.c_str(), MNT_DETACH);
    DiskCheck::TearDown();
  }
};

TEST_F(SmallFileSystem, DataFolderThere) {
  const fs::path small_data = small / "not" / "yet" / "data";  // nearest existing: the mount
  auto r = check_space_before_downloads(*app->reporter(), plan(), small_data);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Not enough free disk space for the Python runtime in " +
                                    small_data.string() + ": 4.0 MiB free, at least "))
      << r.error();
}

TEST_F(SmallFileSystem, UvCacheThere) {
  ScopedEnv cache("UV_CACHE_DIR", (small / "uv-cache").string());
  auto r = check_space_before_downloads(*app->reporter(), plan(), data);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Not enough free disk space for uv's package cache in " +
                                    (small / "uv-cache").string() + ": 4.0 MiB free, at least "))
      << r.error();
}

}  // namespace
}  // namespace zefra::testing
