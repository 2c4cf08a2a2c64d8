// The GTK shell's parts that need no display: GTK's key events as the key rules see them, and
// the check that decides whether WebKit's sandbox can be turned on. The toolkit-free rules are
// tested in tests/window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "window/gtk/key_bindings.h"
#include "window/gtk/web_sandbox.h"

namespace zefra::window::gtk {
namespace {

namespace fs = std::filesystem;

TEST(KeyBindings, DesktopKeysAndEverythingElseForThePage) {
  using A = KeyAction;
  const auto ctrl = GDK_CONTROL_MASK;
  const auto none = static_cast<GdkModifierType>(0);
  struct Case {
    guint key;
    guint mods;
    std::optional<A> action;
  } cases[] = {
      {GDK_KEY_q, ctrl, A::Quit},
      {GDK_KEY_q, ctrl | GDK_LOCK_MASK, A::Quit},
      {GDK_KEY_Q, ctrl | GDK_SHIFT_MASK, A::Quit},
      {GDK_KEY_r, ctrl, A::Reload},
      {GDK_KEY_F5, none, A::Reload},
      {GDK_KEY_F5, GDK_MOD2_MASK, A::Reload},  // Num Lock on
      {GDK_KEY_equal, ctrl, A::ZoomIn},
      {GDK_KEY_plus, ctrl | GDK_SHIFT_MASK, A::ZoomIn},
      {GDK_KEY_KP_Add, ctrl, A::ZoomIn},
      {GDK_KEY_minus, ctrl, A::ZoomOut},
      {GDK_KEY_KP_Subtract, ctrl, A::ZoomOut},
      {GDK_KEY_0, ctrl, A::ZoomReset},
      {GDK_KEY_F11, none, A::ToggleFullscreen},
      {GDK_KEY_I, ctrl | GDK_SHIFT_MASK, A::ShowInspector},
      {GDK_KEY_i, ctrl | GDK_SHIFT_MASK, A::ShowInspector},
      // Left to the page: typing, the clipboard, other combinations.
      {GDK_KEY_q, none, std::nullopt},
      {GDK_KEY_r, none, std::nullopt},
      {GDK_KEY_0, none, std::nullopt},
      {GDK_KEY_c, ctrl, std::nullopt},
      {GDK_KEY_v, ctrl, std::nullopt},
      {GDK_KEY_x, ctrl, std::nullopt},
      {GDK_KEY_q, ctrl | GDK_MOD1_MASK, std::nullopt},
      {GDK_KEY_F5, ctrl, std::nullopt},
      {GDK_KEY_F11, GDK_MOD1_MASK, std::nullopt},
      {GDK_KEY_i, ctrl, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_action(c.key, static_cast<GdkModifierType>(c.mods)), c.action)
        << "key " << c.key << " mods " << c.mods;
  }
}

// Small shell scripts play the part of bwrap, so every outcome can be forced whatever the machine
// has installed.
TEST(WebSandbox, MissingOrFailingHelpersTurnItOff) {
  const fs::path dir = fs::temp_directory_path() / ("zefra-sandbox-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Writes an executable script and returns its path. The file is closed before anyone runs it,
  // since Linux refuses to execute a file still open for writing.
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
  // With exec, sleep takes over the shell's own process instead of running as its child.
  const auto hanging = script("bwrap-hangs", "exec sleep 30\n");
  // Succeeds only if one argument is exactly --unshare-pid, so the last check also proves that the
  // trial run passes that flag.
  const auto willing =
      script("bwrap-ok", "for a; do [ \"$a\" = --unshare-pid ] && exit 0; done\nexit 1\n");

  auto missing = sandbox_usable(dir / "no-bwrap", "/bin/true");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("install bubblewrap"), std::string::npos) << missing.error();

  // The bwrap script here is the one that works, which leaves the absent proxy as the only cause
  // of failure.
  auto no_proxy = sandbox_usable(willing, dir / "no-proxy");
  ASSERT_FALSE(no_proxy);
  EXPECT_NE(no_proxy.error().find("install xdg-dbus-proxy"), std::string::npos);

  // The error must carry both the exit status and what the script wrote to stderr.
  auto refused = sandbox_usable(refusing, "/bin/true");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(
                "cannot create the sandbox (exit status: 1: bwrap: No permissions to create new "
                "namespace)"),
            std::string::npos)
      << refused.error();

  // 300 ms against a 30 s sleep: the limit must end the wait.
  auto hung = sandbox_usable(hanging, "/bin/true", std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_NE(hung.error().find("did not finish a trial run in time"), std::string::npos);

  EXPECT_TRUE(sandbox_usable(willing, "/bin/true"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zefra::window::gtk
