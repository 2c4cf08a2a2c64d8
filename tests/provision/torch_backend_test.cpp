// Which PyTorch build the installs ask for: the command lines per platform, uv's version, the
// user's UV_TORCH_BACKEND, and the log line that tells which build the interpreter reports.

#include "provision/torch_backend.h"

#include "provision/uv_command.h"

#include <gtest/gtest.h>

#include "provision/python_runtime.h"
#include "provision/requirements_sync.h"
#include "provision_env.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using os::HostOs;
using testing::call;

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += a + "|";
  return out;
}

TEST(TorchBackend, CommandLinesPerPlatform) {
  const fs::path py = "/data/.venv/bin/python";
  const std::expected<UvVersion, std::string> new_uv = UvVersion{0, 8, 3};
  const std::expected<UvVersion, std::string> just_new = UvVersion{0, 7, 14};
  const std::expected<UvVersion, std::string> old_uv = UvVersion{0, 7, 13};
  const std::expected<UvVersion, std::string> unknown = std::unexpected(std::string("hung"));
  // Every install compiles the bytecode of what it installed.
  const std::string old_torch =
      "pip|install|--python|/data/.venv/bin/python|--compile-bytecode|torch|torchvision|";
  const std::string old_reqs =
      "pip|install|--python|/data/.venv/bin/python|--compile-bytecode|-r|/s/requirements.txt|";
  const std::string auto_torch =
      "pip|install|--python|/data/.venv/bin/python|--torch-backend|auto|--compile-bytecode|torch|"
      "torchvision|";
  const std::string auto_reqs =
      "pip|install|--python|/data/.venv/bin/python|--torch-backend|auto|--compile-bytecode|-r|"
      "/s/requirements.txt|";
  struct Case {
    const char* name;
    HostOs os;
    const std::expected<UvVersion, std::string>& uv;
    std::string env;
    GpuKind gpu;
    std::string torch, reqs;
    TorchBuild build;
    std::string note;  // a part of the log line; empty: no log line
  } cases[] = {
      {"linux, new uv, NVIDIA", HostOs::Linux, new_uv, "", GpuKind::Nvidia, auto_torch, auto_reqs,
       TorchBuild::Cuda, "uv 0.8.3 picks the PyTorch build for this machine's GPU"},
      {"linux, uv 0.7.14 exactly, AMD", HostOs::Linux, just_new, "", GpuKind::Amd, auto_torch,
       auto_reqs, TorchBuild::Rocm, "(--torch-backend auto)"},
      {"linux, new uv, no GPU", HostOs::Linux, new_uv, "", GpuKind::None, auto_torch, auto_reqs,
       TorchBuild::Cpu, "--torch-backend auto"},
      {"linux, user picks cpu", HostOs::Linux, new_uv, "cpu", GpuKind::Nvidia, old_torch, old_reqs,
       TorchBuild::Cpu, "UV_TORCH_BACKEND is set to \"cpu\": uv installs that PyTorch build."},
      {"linux, user picks cu126", HostOs::Linux, new_uv, "cu126", GpuKind::None, old_torch,
       old_reqs, TorchBuild::Cuda, "set to \"cu126\""},
      {"linux, user picks rocm6.3", HostOs::Linux, new_uv, "rocm6.3", GpuKind::None, old_torch,
       old_reqs, TorchBuild::Rocm, "set to \"rocm6.3\""},
      {"linux, old uv", HostOs::Linux, old_uv, "", GpuKind::Amd, old_torch, old_reqs,
       TorchBuild::Cuda, "uv 0.7.13 at /usr/bin/uv is older than 0.7.14, so it cannot pick"},
      {"linux, old uv, user's choice", HostOs::Linux, old_uv, "cpu", GpuKind::None, old_torch,
       old_reqs, TorchBuild::Cpu, "It may ignore UV_TORCH_BACKEND."},
      {"linux, version unknown", HostOs::Linux, unknown, "", GpuKind::Nvidia, old_torch, old_reqs,
       TorchBuild::Cuda, "The version of uv at /usr/bin/uv could not be told (hung)"},
      {"macOS, new uv", HostOs::MacOS, new_uv, "", GpuKind::None, old_torch, old_reqs,
       TorchBuild::MacOS, ""},
      {"macOS, old uv, variable set", HostOs::MacOS, old_uv, "cu126", GpuKind::Nvidia, old_torch,
       old_reqs, TorchBuild::MacOS, ""},
  };
  for (const auto& c : cases) {
    const auto choice = choose_torch_backend(c.os, c.uv, "/usr/bin/uv", c.env, c.gpu);
    const auto torch = uv_install_command(c.os, "/usr/bin/uv", py, "/data", choice,
                                          {"torch", "torchvision"});
    const auto reqs = uv_install_command(c.os, "/usr/bin/uv", py, "/data", choice,
                                         {"-r", "/s/requirements.txt"});
    EXPECT_EQ(torch.program, "/usr/bin/uv") << c.name;
    EXPECT_EQ(joined(torch.args), c.torch) << c.name;
    EXPECT_EQ(joined(reqs.args), c.reqs) << c.name;
    // On macOS uv compiles under the backend's bytecode prefix, elsewhere beside the sources.
    const std::vector<std::pair<std::string, std::string>> env =
        c.os == HostOs::MacOS
            ? std::vector<std::pair<std::string, std::string>>{{"PYTHONPYCACHEPREFIX",
                                                                "/data/pycache"}}
            : std::vector<std::pair<std::string, std::string>>{};
    EXPECT_EQ(torch.env_set, env) << c.name;
    EXPECT_EQ(reqs.env_set, env) << c.name;
    EXPECT_EQ(choice.build, c.build) << c.name;
    if (c.note.empty()) {
      EXPECT_EQ(choice.note, "") << c.name;
    } else {
      EXPECT_NE(choice.note.find(c.note), std::string::npos) << c.name << ": " << choice.note;
    }
  }
}

TEST(TorchBackend, ParsesUvVersions) {
  struct Case {
    std::string text;
    std::optional<UvVersion> version;
  } cases[] = {
      {"uv 0.7.14", UvVersion{0, 7, 14}},
      {"uv 0.8.22 (ed59c5d4a 2025-09-23)", UvVersion{0, 8, 22}},
      {"uv 1.0.0-rc.1", UvVersion{1, 0, 0}},
      {"uv 0.10.2+3 (abc)", UvVersion{0, 10, 2}},
      {"uv 0.7", std::nullopt},
      {"uv 0.7.14.1", std::nullopt},
      {"uv-x 0.7.14", std::nullopt},
      {"uv a.b.c", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_uv_version(c.text), c.version) << c.text;
  EXPECT_LT((UvVersion{0, 7, 13}), kTorchBackendMinUv);
  EXPECT_LT((UvVersion{0, 6, 99}), kTorchBackendMinUv);
  EXPECT_GT((UvVersion{0, 10, 0}), kTorchBackendMinUv);
}

TEST(TorchBackend, AsksTheUvForItsVersion) {
  testing::TempDir tmp;
  testing::ScopedEnv log("FAKE_UV_LOG", (tmp / "calls.log").string());
  {
    testing::ScopedEnv version("FAKE_UV_VERSION", std::nullopt);
    EXPECT_EQ(query_uv_version(testing::fake_uv_path(), std::chrono::seconds(10)),
              (UvVersion{0, 9, 2}));
  }
  {
    testing::ScopedEnv version("FAKE_UV_VERSION", "0.7.13");
    EXPECT_EQ(query_uv_version(testing::fake_uv_path(), std::chrono::seconds(10)),
              (UvVersion{0, 7, 13}));
  }
  // A uv that answers nonsense, fails, or hangs: an error, never a guess.
  struct Case {
    const char* name;
    std::string script;
    std::string error;
  } cases[] = {
      {"no version", "#!/bin/sh\necho hello\n", "`uv --version` printed no version"},
      {"fails", "#!/bin/sh\necho 'error: bad' >&2\nexit 3\n",
       "`uv --version` ended with exit status: 3: error: bad"},
      {"hangs", "#!/bin/sh\nexec sleep 30\n",
       "the command did not finish within 300 ms and was stopped"},
  };
  for (const auto& c : cases) {
    const fs::path uv = tmp / "uv";
    ASSERT_TRUE(write_file(uv, c.script));
    fs::permissions(uv, fs::perms(0755));
    const auto v = query_uv_version(uv, std::chrono::milliseconds(300));
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error(), c.error) << c.name;
  }
}

TEST(TorchBackend, DescribesTheInstalledBuild) {
  const auto ok = [](std::string out) {
    return std::expected<os::BoundedOutput, std::string>(
        os::BoundedOutput{os::ExitStatus{0}, std::move(out), ""});
  };
  struct Case {
    const char* name;
    std::expected<os::BoundedOutput, std::string> run;
    std::string line;
  } cases[] = {
      {"CUDA",
       ok(R"({"version": "2.7.1+cu128", "cuda": "12.8", "hip": null, "gpu": true, "mps": false})"),
       "PyTorch 2.7.1+cu128 installed: CUDA build (CUDA 12.8), GPU usable: yes."},
      {"CUDA without a driver",
       ok(R"({"version": "2.7.1", "cuda": "12.6", "hip": null, "gpu": false, "mps": false})"),
       "PyTorch 2.7.1 installed: CUDA build (CUDA 12.6), GPU usable: no."},
      {"ROCm",
       ok(R"({"version": "2.7.1+rocm6.3", "cuda": null, "hip": "6.3.4", "gpu": true, "mps": false})"),
       "PyTorch 2.7.1+rocm6.3 installed: ROCm build (HIP 6.3.4), GPU usable: yes."},
      {"CPU",
       ok("some warning\n"
          R"({"version": "2.7.1+cpu", "cuda": null, "hip": null, "gpu": false, "mps": false})"),
       "PyTorch 2.7.1+cpu installed: CPU build, no GPU."},
      {"MPS", ok(R"({"version": "2.7.1", "cuda": null, "hip": null, "gpu": false, "mps": true})"),
       "PyTorch 2.7.1 installed: build for the Apple GPU (MPS), GPU usable: yes."},
      {"no torch",
       os::BoundedOutput{os::ExitStatus{1 << 8}, "",
                               "Traceback (most recent call last):\n  File \"<string>\", line 1\n"
                               "ModuleNotFoundError: No module named 'torch'\n"},
       "Could not tell which PyTorch build was installed: ModuleNotFoundError: No module named "
       "'torch'."},
      {"garbage", ok("nothing useful\n"),
       "Could not tell which PyTorch build was installed: the interpreter gave no answer."},
      {"hung", std::unexpected(std::string("the command did not finish within 30000 ms")),
       "Could not tell which PyTorch build was installed: the command did not finish within "
       "30000 ms."},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_torch_probe(c.run), c.line) << c.name;
}

TEST(TorchBackend, ReportAsksTheRealInterpreterWithADeadline) {
  testing::TempDir tmp;
  // The Debian interpreter has no PyTorch: the report says it could not tell, and no more.
  EXPECT_EQ(torch_build_report(ZEFRA_TEST_PYTHON, std::chrono::seconds(20)),
            "Could not tell which PyTorch build was installed: ModuleNotFoundError: No module "
            "named 'torch'.");
  // An interpreter that answers, reached through the same command line.
  const fs::path answering = tmp / "python";
  ASSERT_TRUE(write_file(answering,
                         "#!/bin/sh\n[ \"$1\" = -I ] && [ \"$2\" = -c ] || exit 9\n"
                         "echo '{\"version\": \"2.7.1+cpu\", \"cuda\": null, \"hip\": null, "
                         "\"gpu\": false, \"mps\": false}'\n"));
  fs::permissions(answering, fs::perms(0755));
  EXPECT_EQ(torch_build_report(answering, std::chrono::seconds(20)),
            "PyTorch 2.7.1+cpu installed: CPU build, no GPU.");
  // One that hangs is stopped at the deadline.
  const fs::path hanging = tmp / "hanging";
  ASSERT_TRUE(write_file(hanging, "#!/bin/sh\nexec sleep 30\n"));
  fs::permissions(hanging, fs::perms(0755));
  EXPECT_EQ(torch_build_report(hanging, std::chrono::milliseconds(300)),
            "Could not tell which PyTorch build was installed: the command did not finish "
            "within 300 ms and was stopped.");
}

// A uv the user installed long ago comes first on PATH: the installs run without the build
// choice, as before it existed (still compiling bytecode, which uv has had far longer), and
// the log says why.
class OldUvOnPath : public testing::ProvisionTest {
 protected:
  testing::ScopedEnv no_torch_backend{"UV_TORCH_BACKEND", std::nullopt};
  fs::path bin, studio;
  std::unique_ptr<testing::ScopedEnv> path_with_uv;
  void SetUp() override {
    ProvisionTest::SetUp();
    bin = tmp / "bin";
    studio = tmp / "studio";
    install_fake_uv(bin);
    ASSERT_TRUE(write_file(bin / "FAKE_UV_VERSION", "0.7.13\n"));
    path_with_uv = std::make_unique<testing::ScopedEnv>(
        "PATH", bin.string() + ":" + std::string(std::getenv("PATH")));
    fs::create_directories(studio);
    ASSERT_TRUE(write_file(studio / "requirements.txt", "uvicorn\n"));
  }
  void TearDown() override {
    path_with_uv.reset();
    ProvisionTest::TearDown();
  }
  bool logged(std::string_view part) {
    for (const auto& l : app->logs()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(OldUvOnPath, FirstLaunchRunsTheOldCommandLinesAndSaysWhy) {
  const fs::path venv = data / ".venv", py = venv / "bin/python";
  auto r = provision_python_runtime(*app->reporter(), runtime, venv, py, studio, data,
                                    data / ".runtime_ready_v1", server->url("/no/uv.tar.gz"),
                                    limits);
  ASSERT_TRUE(r) << r.error();
  // The build is chosen once, before anything is installed.
  EXPECT_EQ(lines_of(bin / "calls.log"),
            (std::vector<std::string>{
                call({"--version"}),
                call({"venv", "--python", "3.12", "--clear", venv.string()}),
                call({"pip", "install", "--python", py.string(), "--compile-bytecode", "torch",
                      "torchvision"}),
                call({"pip", "install", "--python", py.string(), "--compile-bytecode", "-r",
                      (studio / "requirements.txt").string()}),
            }));
  EXPECT_TRUE(logged("uv 0.7.13 at " + (bin / "uv").string() + " is older than 0.7.14"));
  EXPECT_TRUE(logged("Could not tell which PyTorch build was installed: ModuleNotFoundError"));
}

TEST_F(OldUvOnPath, RequirementsSyncRunsTheOldCommandLine) {
  const fs::path py = data / ".venv/bin/python";
  fs::create_directories(py.parent_path());
  fs::create_symlink(ZEFRA_TEST_PYTHON, py);
  sync_requirements_if_needed(*app->reporter(), runtime, py, studio, data,
                              server->url("/no/uv.tar.gz"), limits);
  EXPECT_EQ(lines_of(bin / "calls.log"), (std::vector<std::string>{
                                             call({"--version"}),
                                             call({"pip", "install", "--python", py.string(),
                                                   "--compile-bytecode", "-r",
                                                   (studio / "requirements.txt").string()}),
                                         }));
  EXPECT_TRUE(logged("is older than 0.7.14"));
  EXPECT_EQ(read_file(data / ".installed_reqs.txt"), "uvicorn\n");
}

TEST_F(OldUvOnPath, UsersChoiceIsLeftToUv) {
  // A new uv and UV_TORCH_BACKEND: no flag on the command line, which would override it.
  ASSERT_TRUE(write_file(bin / "FAKE_UV_VERSION", "0.8.0\n"));
  testing::ScopedEnv choice("UV_TORCH_BACKEND", "cpu");
  const fs::path venv = data / ".venv", py = venv / "bin/python";
  auto r = provision_python_runtime(*app->reporter(), runtime, venv, py, studio, data,
                                    data / ".runtime_ready_v1", server->url("/no/uv.tar.gz"),
                                    limits);
  ASSERT_TRUE(r) << r.error();
  const auto calls = lines_of(bin / "calls.log");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2], call({"pip", "install", "--python", py.string(), "--compile-bytecode",
                            "torch", "torchvision"}));
  EXPECT_TRUE(logged("UV_TORCH_BACKEND is set to \"cpu\""));
}

}  // namespace
}  // namespace zefra
