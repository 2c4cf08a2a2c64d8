// The check that decides whether WebKit's sandbox can be turned on, against stand-ins for its
// helpers that are missing, refuse, hang or work; no display needed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "window/gtk/web_sandbox.h"
#include "support/scratch.h"

namespace zefra::window::gtk {
namespace {

namespace fs = std::filesystem;

TEST(WebSandbox, MissingOrFailingHelpersTurnItOff) {
  const testing::TempDir scratch;
  const fs::path dir = scratch.path();
  auto script = [&](const char* name, const char* body) {
    const fs::path p = dir / name;
    std::FILE* f = std::fopen(p.c_str(), "w");
    if (f) {
      std::fputs("#!/bin/sh\n", f);
      std::fputs(body, f);
      std::fclose(f);
    }
    fs::permissions(p, fs::perms::owner_all);
    return p;
  };
  const auto refusing =
      script("bwrap-refuses", "echo 'bwrap: No permissions to create new namespace' >&2\nexit 1\n");
  const auto hanging = script("bwrap-hangs", "exec sleep 30\n");
  const auto willing =
      script("bwrap-ok", "for a; do [ \"$a\" = --unshare-pid ] && exit 0; done\nexit 1\n");

  auto missing = sandbox_usable(dir / "no-bwrap", "/bin/true");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("install bubblewrap"), std::string::npos) << missing.error();

  auto no_proxy = sandbox_usable(willing, dir / "no-proxy");
  ASSERT_FALSE(no_proxy);
  EXPECT_NE(no_proxy.error().find("install xdg-dbus-proxy"), std::string::npos);

  auto refused = sandbox_usable(refusing, "/bin/true");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(
                "cannot create the sandbox (exit status: 1: bwrap: No permissions to create new "
                "namespace)"),
            std::string::npos)
      << refused.error();

  auto hung = sandbox_usable(hanging, "/bin/true", std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_NE(hung.error().find("did not finish a trial run in time"), std::string::npos);

  EXPECT_TRUE(sandbox_usable(willing, "/bin/true"));
}

}  // namespace
}  // namespace zefra::window::gtk
