// Each step's need, as its one need function finds the disk (provisioned and working,
// provisioned and broken, on the search path, absent), and the plan a run builds from them:
// its rows, their space, and the PyTorch build chosen once.

#include "provision/provision_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "provision/ensure_ffmpeg.h"
#include "provision/ensure_uv.h"
#include "provision/gpu_kind.h"
#include "provision/requirements_sync.h"
#include "provision/torch_choice.h"
#include "provision_env.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using report::Step;

class Need : public testing::ProvisionTest {
 protected:
  testing::ScopedEnv no_torch_backend{"UV_TORCH_BACKEND", std::nullopt};
  // A program that runs and says it worked.
  void working(const fs::path& p) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(write_file(p, testing::fake_tool_script(p.filename().string())));
    fs::permissions(p, fs::perms(0755));
  }
  // A program left by a damaged install: there, but it cannot run.
  void broken(const fs::path& p) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(write_file(p, "#!/bin/sh\nexit 3\n"));
    fs::permissions(p, fs::perms(0755));
  }
  static std::vector<fs::path> broken_files(const ToolNeed& need) {
    std::vector<fs::path> out;
    for (const auto& b : need.broken) out.push_back(b.file);
    return out;
  }
};

struct ToolCase {
  const char* name;
  std::function<void()> arrange;
  ToolSource source;
  fs::path path;                 // Provisioned or Machine
  std::vector<fs::path> broken;  // to be removed first
};

TEST_F(Need, UvIsTheProvisionedOneThatRunsThenTheMachinesThenADownload) {
  const fs::path local = runtime / "uv", on_path = tmp / "tools" / "uv";
  const ToolCase cases[] = {
      {"provisioned and working", [&] { install_fake_uv(runtime); }, ToolSource::Provisioned,
       local, {}},
      {"provisioned and working, another on the search path",
       [&] {
         install_fake_uv(runtime);
         install_fake_uv(tmp / "tools");
       },
       ToolSource::Provisioned, local, {}},
      {"provisioned and broken", [&] { broken(local); }, ToolSource::Download, {}, {local}},
      {"provisioned and broken, one on the search path",
       [&] {
         broken(local);
         install_fake_uv(tmp / "tools");
       },
       ToolSource::Machine, on_path, {local}},
      {"on the search path", [&] { install_fake_uv(tmp / "tools"); }, ToolSource::Machine,
       on_path, {}},
      {"absent", [] {}, ToolSource::Download, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(runtime);
    fs::remove(on_path);
    c.arrange();
    const ToolNeed need = uv_need(runtime);
    EXPECT_EQ(need.source, c.source);
    if (c.source != ToolSource::Download) {
      EXPECT_EQ(need.path, c.path);
    }
    EXPECT_EQ(broken_files(need), c.broken);
    // Looking changes nothing.
    for (const auto& file : c.broken) EXPECT_TRUE(fs::exists(file));
  }
  EXPECT_TRUE(app->events().empty());
}

TEST_F(Need, FfmpegIsBothProvisionedToolsThatRunThenTheMachinesThenADownload) {
  const fs::path folder = runtime / "ffmpeg";
  const auto machine = [&] {
    working(tmp / "tools" / "ffmpeg");
    working(tmp / "tools" / "ffprobe");
  };
  const ToolCase cases[] = {
      {"provisioned and working",
       [&] {
         working(folder / "ffmpeg");
         working(folder / "ffprobe");
       },
       ToolSource::Provisioned, folder, {}},
      {"provisioned and working, the machine's too",
       [&] {
         working(folder / "ffmpeg");
         working(folder / "ffprobe");
         machine();
       },
       ToolSource::Provisioned, folder, {}},
      {"provisioned and broken",
       [&] {
         working(folder / "ffmpeg");
         broken(folder / "ffprobe");
       },
       ToolSource::Download, {}, {folder / "ffprobe"}},
      {"provisioned and broken, the machine's on the search path",
       [&] {
         broken(folder / "ffmpeg");
         working(folder / "ffprobe");
         machine();
       },
       ToolSource::Machine, {}, {folder / "ffmpeg"}},
      {"one provisioned, the machine's on the search path",
       [&] {
         working(folder / "ffmpeg");
         machine();
       },
       ToolSource::Machine, {}, {}},
      {"on the search path", machine, ToolSource::Machine, {}, {}},
      {"only ffmpeg on the search path", [&] { working(tmp / "tools" / "ffmpeg"); },
       ToolSource::Download, {}, {}},
      {"absent", [] {}, ToolSource::Download, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(runtime);
    fs::remove(tmp / "tools" / "ffmpeg");
    fs::remove(tmp / "tools" / "ffprobe");
    c.arrange();
    const ToolNeed need = ffmpeg_need(runtime);
    EXPECT_EQ(need.source, c.source);
    EXPECT_EQ(need.path, c.path);
    EXPECT_EQ(broken_files(need), c.broken);
    for (const auto& file : c.broken) EXPECT_TRUE(fs::exists(file));
  }
}

TEST_F(Need, RequirementsAreInstalledWhenTheFileDiffersFromTheRecord) {
  const fs::path studio = tmp / "studio", reqs = studio / "requirements.txt";
  const fs::path record = data / ".installed_reqs.txt";
  fs::create_directories(data);
  struct Case {
    const char* name;
    std::optional<std::string> file, recorded;
    bool install;
  } cases[] = {
      {"unchanged", "uvicorn\n", "uvicorn\n", false},
      {"unchanged but for white space", "\n uvicorn\n\n", "uvicorn", false},
      {"changed", "uvicorn==2\n", "uvicorn\n", true},
      {"never recorded", "uvicorn\n", std::nullopt, true},
      {"no requirements file", std::nullopt, "uvicorn\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(studio);
    fs::remove(record);
    fs::create_directories(studio);
    if (c.file) {
      ASSERT_TRUE(write_file(reqs, *c.file));
    }
    if (c.recorded) {
      ASSERT_TRUE(write_file(record, *c.recorded));
    }
    const RequirementsNeed need = requirements_need(studio, data);
    EXPECT_EQ(need.install, c.install);
    if (c.install) {
      EXPECT_EQ(need.text, *c.file);
    }
  }
  // A FIFO in the build is no requirements file: looking at it never blocks.
  fs::remove(reqs);
  ASSERT_EQ(::mkfifo(reqs.c_str(), 0600), 0);
  EXPECT_FALSE(requirements_need(studio, data).install);
}

TEST(TorchChoice, APyTorchMirrorGivesTheBuildItsAddressNames) {
  struct Case {
    const char* url;
    TorchBuild build;
  } cases[] = {
      {"https://mirror.example/whl/cpu", TorchBuild::Cpu},
      {"https://mirror.example/whl/CPU/", TorchBuild::Cpu},
      {"https://mirror.example/whl/cu128", TorchBuild::Cuda},
      {"https://mirror.example/pytorch/whl/rocm6.3?token=x", TorchBuild::Rocm},
      // A mirror of the default index serves what it serves: the CUDA build on Linux.
      {"https://mirror.example/simple", TorchBuild::Cuda},
      {"https://mirror.example", TorchBuild::Cuda},
  };
  for (const auto& c : cases) EXPECT_EQ(torch_build_of_mirror(c.url), c.build) << c.url;
}

class Plan : public Need {
 protected:
  fs::path studio;
  settings::SpaceEstimates estimates;
  void SetUp() override {
    Need::SetUp();
    studio = tmp / "studio";
    fs::create_directories(studio);
    ASSERT_TRUE(write_file(studio / "requirements.txt", "uvicorn\n"));
    fs::create_directories(data);
  }
  ProvisionPlan plan(const network::EffectiveNetwork& network = {}) {
    return make_plan({runtime, studio, data, data / ".runtime_ready_v1",
                      data / ".venv" / "bin" / "python"},
                     network, estimates);
  }
  void make_ready() {
    fs::create_directories(data / ".venv" / "bin");
    working(data / ".venv" / "bin" / "python");
    ASSERT_TRUE(write_file(data / ".runtime_ready_v1", "ok"));
    ASSERT_TRUE(write_file(data / ".installed_reqs.txt", "uvicorn\n"));
    working(runtime / "ffmpeg" / "ffmpeg");
    working(runtime / "ffmpeg" / "ffprobe");
  }
  static std::vector<Step> steps_of(const ProvisionPlan& p) {
    std::vector<Step> out;
    for (const auto& row : p.steps) out.push_back(row.step);
    return out;
  }
  const settings::StepSpace* space_of_step(const ProvisionPlan& p, Step step) {
    for (const auto& row : p.steps) {
      if (row.step == step) return &row.space;
    }
    return nullptr;
  }
  static bool same(const settings::StepSpace& a, const settings::StepSpace& b) {
    return a.data.lower == b.data.lower && a.data.upper == b.data.upper &&
           a.cache.lower == b.cache.lower && a.cache.upper == b.cache.upper;
  }
};

TEST_F(Plan, HasARowForEachStepTheRunTakesInItsOrder) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<Step> steps;
    bool uses_uv;
  } cases[] = {
      {"first launch on an empty machine", [] {},
       {Step::PreparingRuntime, Step::DownloadingUv, Step::InstallingPython,
        Step::InstallingTorch, Step::InstallingRequirements, Step::DownloadingFfmpeg,
        Step::LaunchingServer, Step::Ready},
       true},
      {"first launch with the machine's uv and FFmpeg",
       [&] {
         install_fake_uv(tmp / "tools");
         working(tmp / "tools" / "ffmpeg");
         working(tmp / "tools" / "ffprobe");
       },
       {Step::PreparingRuntime, Step::InstallingPython, Step::InstallingTorch,
        Step::InstallingRequirements, Step::LaunchingServer, Step::Ready},
       true},
      {"warm launch", [&] { make_ready(); },
       {Step::RuntimeReady, Step::LaunchingServer, Step::Ready}, false},
      {"warm launch, changed requirements, no uv",
       [&] {
         make_ready();
         ASSERT_TRUE(write_file(data / ".installed_reqs.txt", "uvicorn==0.1\n"));
       },
       {Step::RuntimeReady, Step::DownloadingUv, Step::LaunchingServer, Step::Ready}, true},
      {"warm launch, changed requirements, provisioned uv",
       [&] {
         make_ready();
         install_fake_uv(runtime);
         ASSERT_TRUE(write_file(data / ".installed_reqs.txt", "uvicorn==0.1\n"));
       },
       {Step::RuntimeReady, Step::LaunchingServer, Step::Ready}, true},
      {"warm launch, changed requirements, provisioned uv broken",
       [&] {
         make_ready();
         broken(runtime / "uv");
         ASSERT_TRUE(write_file(data / ".installed_reqs.txt", "uvicorn==0.1\n"));
       },
       {Step::RuntimeReady, Step::DownloadingUv, Step::LaunchingServer, Step::Ready}, true},
      {"warm launch, a provisioned FFmpeg tool broken",
       [&] {
         make_ready();
         broken(runtime / "ffmpeg" / "ffprobe");
       },
       {Step::RuntimeReady, Step::DownloadingFfmpeg, Step::LaunchingServer, Step::Ready}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::remove_all(runtime);
    for (const char* tool : {"uv", "ffmpeg", "ffprobe"}) fs::remove(tmp / "tools" / tool);
    fs::create_directories(data);
    c.arrange();
    const ProvisionPlan p = plan();
    EXPECT_EQ(steps_of(p), c.steps);
    EXPECT_EQ(p.uses_uv(), c.uses_uv);
    EXPECT_EQ(p.torch.has_value(), c.uses_uv);
  }
}

TEST_F(Plan, TheSpaceOfEachRowIsItsStepsEstimate) {
  const ProvisionPlan first = plan();
  const GpuKind gpu = detect_gpu_kind();
  const TorchBuild build = gpu == GpuKind::Nvidia ? TorchBuild::Cuda
                           : gpu == GpuKind::Amd  ? TorchBuild::Rocm
                                                  : TorchBuild::Cpu;
  // uv still to be downloaded picks the build for this machine's GPU.
  ASSERT_TRUE(first.torch);
  EXPECT_EQ(first.torch->build, build);
  const std::pair<Step, settings::StepSpace> rows[] = {
      {Step::DownloadingUv, estimates.uv},
      {Step::InstallingPython, estimates.python},
      {Step::InstallingTorch, torch_space(build, estimates)},
      {Step::InstallingRequirements, estimates.requirements},
      {Step::DownloadingFfmpeg, estimates.ffmpeg},
      {Step::LaunchingServer, settings::StepSpace{}},
  };
  for (const auto& [step, space] : rows) {
    const auto* planned = space_of_step(first, step);
    ASSERT_NE(planned, nullptr) << report::step_message(step);
    EXPECT_TRUE(same(*planned, space)) << report::step_message(step);
  }
  {
    testing::ScopedEnv choice("UV_TORCH_BACKEND", "cu126");
    EXPECT_EQ(plan().torch->build, TorchBuild::Cuda);
  }
  // An old uv on the search path installs from the default index: the CUDA build.
  install_fake_uv(tmp / "tools");
  ASSERT_TRUE(write_file(tmp / "tools" / "FAKE_UV_VERSION", "0.6.0"));
  EXPECT_EQ(plan().torch->build, TorchBuild::Cuda);
}

// The mirror's build is what gets installed (it replaces uv's own pick), so it is what the
// space check counts.
TEST_F(Plan, ThePyTorchMirrorChoosesTheBuildTheSpaceCheckCounts) {
  struct Case {
    const char* mirror;
    TorchBuild build;
  } cases[] = {
      {"http://127.0.0.1:9/whl/cu128", TorchBuild::Cuda},
      {"http://127.0.0.1:9/whl/rocm6.3", TorchBuild::Rocm},
      {"http://127.0.0.1:9/whl/cpu", TorchBuild::Cpu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mirror);
    network::EffectiveNetwork network;
    network.torch_mirror.value = c.mirror;
    const ProvisionPlan p = plan(network);
    ASSERT_TRUE(p.torch);
    EXPECT_EQ(p.torch->build, c.build);
    const auto* torch = space_of_step(p, Step::InstallingTorch);
    ASSERT_NE(torch, nullptr);
    EXPECT_TRUE(same(*torch, torch_space(c.build, estimates)));
    // The install goes to the mirror, never to uv's own choice of index.
    EXPECT_EQ(std::count(p.torch->args.begin(), p.torch->args.end(), "--torch-backend"), 0);
  }
}

TEST_F(Plan, MakingItWritesNothing) {
  make_ready();
  broken(runtime / "uv");
  broken(runtime / "ffmpeg" / "ffprobe");
  ASSERT_TRUE(write_file(data / ".installed_reqs.txt", "uvicorn==0.1\n"));
  const ProvisionPlan p = plan();
  EXPECT_TRUE(fs::exists(runtime / "uv"));
  EXPECT_TRUE(fs::exists(runtime / "ffmpeg" / "ffprobe"));
  EXPECT_EQ(read_file(data / ".installed_reqs.txt"), "uvicorn==0.1\n");
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(commands().empty());
}

}  // namespace
}  // namespace zefra
