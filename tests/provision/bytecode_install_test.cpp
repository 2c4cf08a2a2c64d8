// Installs compile the bytecode of what they install, with the real (pinned) uv: a generated
// package from a wheel in the test's folder, installed offline with the shell's own command
// line, and its bytecode looked for where the backend's interpreter will look for it.

#include <gtest/gtest.h>

#include "backend/backend_launch.h"
#include "provision/requirements_sync.h"
#include "provision/run_logged.h"
#include "provision/uv_command.h"
#include "provision_env.h"
#include "support/real_uv.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

// Run by the environment's interpreter: for every module of the package, whether its bytecode
// is where an import looks for it (beside the source, or under PYTHONPYCACHEPREFIX) and
// matches the source (the timestamp and size a timestamp-checked .pyc records). Prints
// "<modules> <missing>" and then the missing ones. Imports nothing of the package.
constexpr std::string_view kBytecodeCheck = R"py(
import importlib.util, pathlib, sys, sysconfig
package = pathlib.Path(sysconfig.get_paths()["purelib"]) / sys.argv[1]
modules, missing = 0, []
for source in sorted(package.rglob("*.py")):
    modules += 1
    try:
        head = pathlib.Path(importlib.util.cache_from_source(str(source))).read_bytes()[:16]
    except OSError:
        missing.append(source.name)
        continue
    st = source.stat()
    fresh = head[:4] == importlib.util.MAGIC_NUMBER and (
        int.from_bytes(head[4:8], "little") != 0 or
        (int.from_bytes(head[8:12], "little") == int(st.st_mtime) & 0xFFFFFFFF and
         int.from_bytes(head[12:16], "little") == st.st_size & 0xFFFFFFFF))
    if not fresh:
        missing.append(source.name + " (stale)")
print(modules, len(missing), *missing)
)py";

constexpr int kModules = 40;

class BytecodeInstall : public testing::ProvisionTest {
 protected:
  fs::path uv, studio, venv, interpreter, reqs;
  std::unique_ptr<testing::RealUvEnv> uv_env;

  void SetUp() override {
    ZEFRA_NEED_REAL_UV();
    ProvisionTest::SetUp();
    uv = *testing::real_uv();
    uv_env = std::make_unique<testing::RealUvEnv>(tmp.path());
    studio = tmp / "studio";
    venv = data / ".venv";
    interpreter = venv / "bin" / "python";
    reqs = studio / "requirements.txt";
    fs::create_directories(studio);
    // Where ensure_uv finds a provisioned uv.
    fs::create_directories(runtime);
    fs::create_symlink(uv, runtime / "uv");
    const fs::path wheels = tmp / "wheels";
    testing::run_checked(os::make_command(
        ZEFRA_TEST_PYTHON, {std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/make_wheel.py",
                            wheels.string(), "genpkg", std::to_string(kModules)}));
    // The requirements name the local wheels: nothing is fetched.
    ASSERT_TRUE(write_file(reqs, "--no-index\n--find-links " + wheels.string() + "\ngenpkg\n"));
  }

  void TearDown() override {
    uv_env.reset();
    ProvisionTest::TearDown();
  }

  /// A fresh environment of the Debian interpreter (the shell's own venv step asks uv for
  /// Python 3.12, which it would have to download).
  void make_environment() {
    fs::remove_all(venv);
    testing::run_checked(
        os::make_command(uv.string(), {"venv", "--python", ZEFRA_TEST_PYTHON, venv.string()}));
  }

  /// "<modules> <missing> names..." for the package, as the backend on `os` would see it.
  std::string bytecode_check(HostOs os) const {
    os::Command check = os::make_command(
        interpreter.string(), {"-c", std::string(kBytecodeCheck), "genpkg"});
    check.env_set = backend_environment(os, studio, data, std::nullopt);
    return testing::run_checked(std::move(check));
  }

  bool logged_compiling() const {
    for (const auto& l : app->logs()) {
      if (l.starts_with("Bytecode compiled ")) return true;
    }
    return false;
  }

  static std::vector<fs::path> pycache_folders(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_directory() && e.path().filename() == "__pycache__") out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(BytecodeInstall, RequirementsSyncCompilesWhatItInstalled) {
  make_environment();
  sync_requirements_if_needed(*app->reporter(), runtime, interpreter, studio, data,
                              server->url("/no/uv.tar.gz"), limits);
  ASSERT_EQ(read_file(data / ".installed_reqs.txt"), read_file(reqs)) << "the install failed";
  EXPECT_EQ(bytecode_check(os::kHostOs), std::to_string(kModules + 1) + " 0\n");
  EXPECT_TRUE(logged_compiling()) << "uv's line about compiling is not in the log";
}

TEST_F(BytecodeInstall, CompilesWhereTheBackendLooks) {
  const fs::path prefix = data / settings::kPycacheDir;
  const fs::path package = venv / "lib";
  for (HostOs os : {HostOs::Linux, HostOs::MacOS}) {
    const char* name = os == HostOs::MacOS ? "macOS" : "Linux";
    make_environment();
    fs::remove_all(prefix);
    app = testing::make_fake_app();
    const auto choice = choose_torch_backend(os, UvVersion{0, 9, 0}, uv.string(), "",
                                             GpuKind::None);
    auto installed = run_logged(*app->reporter(), uv_install_command(os, uv, interpreter, data,
                                                                     choice, {"-r", reqs.string()}));
    ASSERT_TRUE(installed) << name << ": " << installed.error();
    EXPECT_TRUE(logged_compiling()) << name;
    EXPECT_EQ(bytecode_check(os), std::to_string(kModules + 1) + " 0\n") << name;
    if (os == HostOs::MacOS) {
      // Under the prefix only: nothing is written beside the sources (in a bundle, that
      // would break its seal).
      EXPECT_EQ(pycache_folders(package), std::vector<fs::path>{}) << name;
    } else {
      EXPECT_FALSE(fs::exists(prefix)) << name;
    }
  }
}

}  // namespace
}  // namespace zefra
