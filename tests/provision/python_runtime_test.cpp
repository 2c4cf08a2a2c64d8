#include "provision/python_runtime.h"

#include <gtest/gtest.h>

#include "provision_env.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::call;

TEST(RuntimeReady, NeedsMarkerAndInterpreterAsFiles) {
  testing::TempDir tmp;
  const fs::path file = tmp / "file", folder = tmp / "folder";
  ASSERT_TRUE(write_file(file, "ok"));
  fs::create_directories(folder);
  fs::create_symlink(file, tmp / "link");
  fs::create_symlink(tmp / "gone", tmp / "dangling");
  struct Case {
    fs::path marker, interpreter;
    bool ready;
  } cases[] = {
      {file, file, true},
      {file, tmp / "link", true},
      {tmp / "missing", file, false},
      {file, tmp / "missing", false},
      {file, tmp / "dangling", false},
      {tmp / "dangling", file, false},
      {folder, file, false},
      {file, folder, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_runtime_ready(c.marker, c.interpreter), c.ready)
        << c.marker << " " << c.interpreter;
  }
}

class ProvisionRuntime : public testing::ProvisionTest {
 protected:
  fs::path venv, interpreter, studio, marker, record;
  const std::string reqs_text = "\n# studio server\nfastapi>=0.110\n  uvicorn\n\n";
  // The machine's own choice of PyTorch build must not leak into the command lines.
  testing::ScopedEnv no_torch_backend{"UV_TORCH_BACKEND", std::nullopt};
  void SetUp() override {
    ProvisionTest::SetUp();
    venv = data / ".venv";
    interpreter = venv / "bin/python";
    studio = tmp / "studio";
    marker = data / ".runtime_ready_v1";
    record = data / ".installed_reqs.txt";
    fs::create_directories(studio);
    fs::create_directories(data);
    ASSERT_TRUE(write_file(studio / "requirements.txt", reqs_text));
  }
  std::expected<void, report::Failure> provision(const std::string& uv_url) {
    return provision_python_runtime(*app->reporter(), runtime, venv, interpreter, studio, data, marker,
                                    uv_url, limits);
  }
  std::vector<std::string> uv_calls() const { return lines_of(runtime / "calls.log"); }
};

TEST_F(ProvisionRuntime, FirstLaunchEndToEnd) {
  const std::string url =
      testing::publish_uv(*server, "/astral-sh/uv/releases/latest/download/uv-test.tar.gz");
  ASSERT_FALSE(is_runtime_ready(marker, interpreter));
  auto r = provision(url);
  ASSERT_TRUE(r) << r.error();

  EXPECT_EQ(steps(), (std::vector<int>{8, 12, 24, 42, 68}));
  std::vector<std::string> messages;
  for (const auto& e : app->events())
    if (!e["message"].is_null()) messages.push_back(e["message"]);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Preparing isolated local AI runtime (first launch only)...",
                          "Downloading portable Python manager (uv)...",
                          "Installing portable Python 3.12...",
                          "Installing PyTorch GPU/MPS runtime...",
                          "Installing studio server dependencies...",
                      }));
  // A downloaded uv is new enough to pick the PyTorch build for the machine; the build was
  // chosen before the download, so the new uv is not asked its version.
  EXPECT_EQ(uv_calls(),
            (std::vector<std::string>{
                call({"venv", "--python", "3.12", "--clear", venv.string()}),
                call({"pip", "install", "--python", interpreter.string(), "--torch-backend", "auto",
                      "--compile-bytecode", "torch", "torchvision"}),
                call({"pip", "install", "--python", interpreter.string(), "--torch-backend", "auto",
                      "--compile-bytecode", "-r", (studio / "requirements.txt").string()}),
            }));
  EXPECT_EQ(read_file(marker), "ok");
  EXPECT_EQ(read_file(record), reqs_text);
  EXPECT_TRUE(is_runtime_ready(marker, interpreter));
  // uv's output went to the log between the steps.
  bool logged = false;
  for (const auto& l : app->logs()) logged |= l.starts_with("Creating virtual environment at: ");
  EXPECT_TRUE(logged);
  // Each install compiles its bytecode within its own step: uv's line about it comes after
  // that step's message and before the next one's.
  std::vector<int> compiled_in;
  int step = -1;
  for (const auto& e : app->events()) {
    if (!e["pct"].is_null() && !e["message"].is_null()) step = e["pct"].get<int>();
    if (e["log"].is_string() && e["log"].get<std::string>().starts_with("Bytecode compiled ")) {
      compiled_in.push_back(step);
    }
  }
  EXPECT_EQ(compiled_in, (std::vector<int>{42, 68}));
  // The environment sees the system's packages, so the backend's uvicorn is there.
  EXPECT_EQ(testing::run_checked(os::make_command(interpreter.string(),
                                                        {"-c", "import uvicorn; print('ok')"})),
            "ok\n");
}

// A user whose own environment points at another Python (an installer's PYTHONHOME, a
// start-up file, an activated environment) still gets a private runtime that works: uv, the
// interpreter it makes the environment with and the environment's own interpreter see none
// of it.
TEST_F(ProvisionRuntime, AnotherPythonsVariablesDoNotReachTheRuntime) {
  const std::string url =
      testing::publish_uv(*server, "/astral-sh/uv/releases/latest/download/uv-test.tar.gz");
  ASSERT_TRUE(write_file(tmp / "startup.py", "raise SystemExit('start-up file ran')\n"));
  testing::ScopedEnv home("PYTHONHOME", (tmp / "another python").string());
  testing::ScopedEnv startup("PYTHONSTARTUP", (tmp / "startup.py").string());
  testing::ScopedEnv path("PYTHONPATH", (tmp / "another python/lib").string());
  testing::ScopedEnv venv_env("VIRTUAL_ENV", (tmp / "activated").string());
  testing::ScopedEnv conda("CONDA_PREFIX", (tmp / "conda").string());

  auto r = provision(url);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(is_runtime_ready(marker, interpreter));
  EXPECT_EQ(testing::run_checked(os::make_command(
                interpreter.string(),
                {"-c", "import os, sys, uvicorn; print(sys.prefix == sys.base_prefix, "
                       "[n for n in os.environ if n.startswith(('PYTHON', 'VIRTUAL_ENV', "
                       "'CONDA'))])"})),
            "False []\n");
}

TEST_F(ProvisionRuntime, FailuresStopBeforeTheMarker) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    std::vector<int> steps;
  } cases[] = {
      {"uv cannot be downloaded", [] {}, "Command exited with status exit status: 22", {8, 12}},
      {"venv fails",
       [&] {
         install_fake_uv(runtime);
         ASSERT_TRUE(write_file(runtime / "FAKE_UV_FAIL_VENV", ""));
       },
       "Command exited with status exit status: 2",
       {8, 24}},
      {"pip fails",
       [&] {
         install_fake_uv(runtime);
         ASSERT_TRUE(write_file(runtime / "FAKE_UV_FAIL_PIP", ""));
       },
       "Command exited with status exit status: 2",
       {8, 24, 42}},
      {"no requirements file",
       [&] {
         install_fake_uv(runtime);
         fs::remove(studio / "requirements.txt");
       },
       "Command exited with status exit status: 2",
       {8, 24, 42, 68}},
  };
  for (const auto& c : cases) {
    fs::remove_all(data);
    fs::create_directories(data);
    ASSERT_TRUE(write_file(studio / "requirements.txt", reqs_text));
    app = testing::make_fake_app();
    c.arrange();
    auto r = provision(server->url("/no/uv.tar.gz"));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text, c.error) << c.name;
    EXPECT_EQ(steps(), c.steps) << c.name;
    EXPECT_FALSE(exists_follow(marker)) << c.name;
    EXPECT_FALSE(exists_follow(record)) << c.name;
  }
}

TEST_F(ProvisionRuntime, RecordThatCannotBeWrittenDoesNotFail) {
  install_fake_uv(runtime);
  fs::create_directories(record);  // a folder in the way
  auto r = provision(server->url("/no/uv.tar.gz"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(marker), "ok");
  EXPECT_TRUE(is_directory_follow(record));
}

TEST_F(ProvisionRuntime, MarkerThatCannotBeWrittenFails) {
  install_fake_uv(runtime);
  fs::create_directories(marker);
  auto r = provision(server->url("/no/uv.tar.gz"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "write marker failed: Is a directory (os error 21)");
  EXPECT_EQ(read_file(record), reqs_text);
}

TEST_F(ProvisionRuntime, ReplacesAHalfBuiltEnvironment) {
  install_fake_uv(runtime);
  fs::create_directories(venv / "bin");
  ASSERT_TRUE(write_file(venv / "leftover", "from an earlier attempt"));
  auto r = provision(server->url("/no/uv.tar.gz"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(exists_follow(venv / "leftover"));
  EXPECT_TRUE(is_runtime_ready(marker, interpreter));
}

}  // namespace
}  // namespace zefra
