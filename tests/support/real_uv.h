#pragma once
// The real uv, for tests that install real (generated, local) packages with it: the pinned
// version of scripts/uv-requirements.txt, which `scripts/install-deps.sh --with-uv` unpacks
// into .tools/uv (CMake's ZEFRA_TEST_UV names it). `make test` installs it first and sets
// ZEFRA_REQUIRE_TEST_UV, so there a missing uv fails the test; in a developer's own ctest run
// the test is skipped and says how to get it.
//
// Such tests keep uv on this machine: its cache and configuration in the test's folder, no
// Python downloads, and packages only from local wheels (--no-index).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fs_util.h"
#include "support/scratch.h"

namespace zefra::testing {

/// The pinned uv when it is installed.
inline std::optional<std::filesystem::path> real_uv() {
  const std::filesystem::path uv = ::zefra::test_paths::real_uv;
  if (uv.empty() || !is_regular_file_follow(uv)) return std::nullopt;
  return uv;
}

/// Whether a missing real uv fails the test instead of skipping it (`make test`).
inline bool real_uv_required() {
  const char* v = std::getenv("ZEFRA_REQUIRE_TEST_UV");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

inline std::string real_uv_missing() {
  return std::string("the pinned real uv is not installed at ") + ::zefra::test_paths::real_uv +
         " (run scripts/install-deps.sh --with-uv)";
}

/// uv's environment for one test: cache and configuration inside `dir`, nothing fetched from
/// the network (no Python downloads, offline), and no machine-wide choice of PyTorch build.
class RealUvEnv {
 public:
  explicit RealUvEnv(const std::filesystem::path& dir) {
    set("UV_CACHE_DIR", (dir / "uv-cache").string());
    set("UV_NO_CONFIG", "1");
    set("UV_OFFLINE", "1");
    set("UV_PYTHON_DOWNLOADS", "never");
    set("UV_TORCH_BACKEND", std::nullopt);
    set("UV_COMPILE_BYTECODE", std::nullopt);
    set("UV_INDEX_URL", std::nullopt);
    set("UV_EXTRA_INDEX_URL", std::nullopt);
    set("UV_FIND_LINKS", std::nullopt);
    set("PYTHONPYCACHEPREFIX", std::nullopt);
  }

 private:
  void set(std::string name, std::optional<std::string> value) {
    vars_.push_back(std::make_unique<ScopedEnv>(std::move(name), std::move(value)));
  }
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

}  // namespace zefra::testing

/// First in a test (or its SetUp) that runs the real uv: skips it when uv is missing, or
/// fails it when the run requires uv.
#define ZEFRA_NEED_REAL_UV()                                                    \
  do {                                                                          \
    if (!::zefra::testing::real_uv()) {                                         \
      if (::zefra::testing::real_uv_required()) {                               \
        FAIL() << ::zefra::testing::real_uv_missing();                          \
      }                                                                         \
      GTEST_SKIP() << ::zefra::testing::real_uv_missing();                      \
    }                                                                           \
  } while (0)
