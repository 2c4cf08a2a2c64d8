#include "os/process/child_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/fs_util.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/scratch.h"

namespace zefra::os {
namespace {

TEST(ChildEnvironment, PythonAndInstallerRedirectsAreDroppedNetworkSettingsKept) {
  for (const char* name :
       {"PYTHONHOME", "PYTHONPATH", "PYTHONSTARTUP", "PYTHONUSERBASE", "PYTHONNOUSERSITE",
        "PYTHONSAFEPATH", "PYTHONINSPECT", "PYTHONWARNINGS", "PYTHON_GIL",
        "_PYTHON_SYSCONFIGDATA_NAME", "__PYVENV_LAUNCHER__", "VIRTUAL_ENV", "VIRTUAL_ENV_PROMPT",
        "CONDA_PREFIX", "CONDA_DEFAULT_ENV", "CONDA_PYTHON_EXE", "UV_PYTHON", "UV_SYSTEM_PYTHON",
        "UV_PROJECT_ENVIRONMENT", "PIP_TARGET", "PIP_PREFIX", "PIP_USER", "PIP_PYTHON"}) {
    EXPECT_TRUE(is_redirecting_variable(name)) << name;
  }
  for (const char* name :
       {"PATH", "HOME", "LANG", "http_proxy", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY",
        "SSL_CERT_FILE", "SSL_CERT_DIR", "REQUESTS_CA_BUNDLE", "UV_INDEX_URL", "UV_DEFAULT_INDEX",
        "UV_CACHE_DIR", "UV_TORCH_BACKEND", "UV_NATIVE_TLS", "PIP_INDEX_URL", "PIP_PROXY",
        "PIP_CERT", "PYTHON_KEYRING_BACKEND", "ZEFRA_FFMPEG_DIR", "pythonhome", "MYPYTHONHOME"}) {
    EXPECT_FALSE(is_redirecting_variable(name)) << name;
  }
}

TEST(ChildEnvironment, SettingsGoOnTopOfWhatIsLeft) {
  const char* inherited[] = {"PATH=/bin",       "PYTHONHOME=/elsewhere", "A=1",
                             "no equals sign",  "VIRTUAL_ENV=/venv",     "HTTPS_PROXY=http://p:3128",
                             "PYTHONPATH=/old", nullptr};
  const auto env = child_environment(inherited, {{"A", "2"}, {"PYTHONPATH", "/studio"}, {"B", "3"}});
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "A=2", "HTTPS_PROXY=http://p:3128",
                                           "PYTHONPATH=/studio", "B=3"}));
  EXPECT_EQ(child_environment(nullptr, {{"X", ""}}), std::vector<std::string>{"X="});
}

// A real interpreter started the way the shell starts every child, from a shell whose own
// environment names another Python's home and start-up file and an activated environment: it
// starts (a PYTHONHOME without the standard library stops it at "init_fs_encoding"), and sees
// none of them; what the command sets itself still arrives.
TEST(ChildEnvironment, AnInheritedSessionSecretReachesNoChildOnlyTheBackendsOwnDoes) {
  const char* inherited[] = {"PATH=/bin", "ZEFRA_SESSION_SECRET=inherited", nullptr};
  EXPECT_EQ(child_environment(inherited, {}), (std::vector<std::string>{"PATH=/bin"}));
  EXPECT_EQ(child_environment(inherited, {{"ZEFRA_SESSION_SECRET", "own"}}),
            (std::vector<std::string>{"PATH=/bin", "ZEFRA_SESSION_SECRET=own"}));
}

TEST(ChildEnvironment, APythonChildIgnoresTheShellsPythonVariables) {
  testing::TempDir dir;
  const auto startup = dir / "startup.py";
  ASSERT_TRUE(zefra::write_file(startup, "print('start-up file ran')\n"));
  testing::ScopedEnv home("PYTHONHOME", (dir / "no python here").string());
  testing::ScopedEnv start("PYTHONSTARTUP", startup.string());
  testing::ScopedEnv inspect("PYTHONINSPECT", "1");
  testing::ScopedEnv venv("VIRTUAL_ENV", (dir / "venv").string());
  testing::ScopedEnv conda("CONDA_PREFIX", (dir / "conda").string());
  testing::ScopedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:9");

  Command c = make_command(ZEFRA_TEST_PYTHON,
                           {"-c", "import json, os, sys; print(json.dumps(dict(os.environ)))"});
  c.env_set = {{"PYTHONPATH", dir.path().string()}};
  c.stdout_mode = Stdio::Piped;
  c.stderr_mode = Stdio::Piped;
  auto child = spawn(c);
  ASSERT_TRUE(child) << child.error();
  const auto out = testing::read_to_end_bounded(child->take_stdout(), std::chrono::seconds(20),
                                                "python");
  const auto err = testing::read_to_end_bounded(child->take_stderr(), std::chrono::seconds(20),
                                                "python");
  auto status = testing::wait_bounded(*child, std::chrono::seconds(20), "python");
  ASSERT_TRUE(status) << status.error();
  ASSERT_TRUE(status->success()) << status->to_string() << ": " << err.value_or("");
  ASSERT_TRUE(out);
  const auto seen = nlohmann::json::parse(*out);
  for (const char* name : {"PYTHONHOME", "PYTHONSTARTUP", "PYTHONINSPECT", "VIRTUAL_ENV",
                           "CONDA_PREFIX"}) {
    EXPECT_FALSE(seen.contains(name)) << name;
  }
  EXPECT_EQ(seen.value("PYTHONPATH", ""), dir.path().string());
  EXPECT_EQ(seen.value("HTTPS_PROXY", ""), "http://127.0.0.1:9");
  EXPECT_EQ(out->find("start-up file ran"), std::string::npos);
}

}  // namespace
}  // namespace zefra::os
