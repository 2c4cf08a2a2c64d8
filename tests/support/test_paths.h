#pragma once
// Where tests find the source tree, the build tree and the programs they start. Every test
// translation unit gets this header through `-include` (see tests/CMakeLists.txt). The paths
// themselves are compiled once, into the generated test_paths.cpp of the build: kept out of
// every test's compile command, they let a clone of the repository in another folder reuse
// the compiler cache of the first.

namespace zefra::test_paths {
extern const char* const source_dir;     ///< the source tree
extern const char* const binary_dir;     ///< the build tree of the preset
extern const char* const fake_backend;   ///< tests/fixtures/fake_backend, built
extern const char* const shell_exe;      ///< vantle-studio (only with the window shell)
extern const char* const testhooks_exe;  ///< vantle-studio-testhooks (idem)
extern const char* const artifact_dir;   ///< screenshots and other files tests leave to look at
extern const char* const real_uv;        ///< the pinned real uv (ZEFRA_TEST_UV), if installed
extern const char* const lsan_options;   ///< ZEFRA_LSAN_OPTIONS (see support/shell_fixture.h)
}  // namespace zefra::test_paths

#ifndef ZEFRA_SOURCE_DIR
#define ZEFRA_SOURCE_DIR ::zefra::test_paths::source_dir
#endif
#ifndef ZEFRA_BINARY_DIR
#define ZEFRA_BINARY_DIR ::zefra::test_paths::binary_dir
#endif
#ifndef ZEFRA_FAKE_BACKEND
#define ZEFRA_FAKE_BACKEND ::zefra::test_paths::fake_backend
#endif
#ifndef ZEFRA_SHELL_EXE
#define ZEFRA_SHELL_EXE ::zefra::test_paths::shell_exe
#endif
#ifndef ZEFRA_TESTHOOKS_EXE
#define ZEFRA_TESTHOOKS_EXE ::zefra::test_paths::testhooks_exe
#endif
#ifndef ZEFRA_ARTIFACT_DIR
#define ZEFRA_ARTIFACT_DIR ::zefra::test_paths::artifact_dir
#endif
