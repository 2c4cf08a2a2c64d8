// The window's rules that need no display: where it may navigate, the bounded backlog of
// scripts for a page that is not there, the keys, the save dialog's defaults and the check
// that decides whether WebKit's sandbox can be turned on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/gtk/downloads.h"
#include "platform/gtk/key_bindings.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/script_backlog.h"
#include "platform/gtk/web_sandbox.h"

namespace zefra::platform::gtk {
namespace {

namespace fs = std::filesystem;

TEST(NavigationRules, StudioOriginFromTheAddressOfTheReadyEvent) {
  EXPECT_EQ(loopback_origin_of("http://127.0.0.1:8123/"), "http://127.0.0.1:8123");
  EXPECT_EQ(loopback_origin_of("http://127.0.0.1:65535/studio?x=1"), "http://127.0.0.1:65535");
  EXPECT_EQ(loopback_origin_of("http://127.0.0.1:8123"), "http://127.0.0.1:8123");
  for (const char* bad :
       {"http://127.0.0.1/", "http://127.0.0.1:/", "http://127.0.0.1:65536/", "http://127.0.0.1:0/",
        "http://127.0.0.1:08123/", "http://127.0.0.1:8123@evil/", "http://127.0.0.1:8123.evil/",
        "https://127.0.0.1:8123/", "http://localhost:8123/", "http://127.0.0.2:8123/",
        "file:///tmp/x", ""}) {
    EXPECT_EQ(loopback_origin_of(bad), std::nullopt) << bad;
  }
}

TEST(NavigationRules, OriginMembership) {
  const std::string o = "http://127.0.0.1:8123";
  EXPECT_TRUE(is_in_origin("http://127.0.0.1:8123/", o));
  EXPECT_TRUE(is_in_origin("http://127.0.0.1:8123/a/b?c#d", o));
  EXPECT_TRUE(is_in_origin("blob:http://127.0.0.1:8123/5b2c-uuid", o));
  EXPECT_FALSE(is_in_origin("http://127.0.0.1:81234/", o));
  EXPECT_FALSE(is_in_origin("http://127.0.0.1:8123", o));  // WebKit always adds the slash
  EXPECT_FALSE(is_in_origin("http://127.0.0.1:8124/", o));
  EXPECT_FALSE(is_in_origin("blob:http://127.0.0.1:8124/x", o));
  EXPECT_FALSE(is_in_origin("http://127.0.0.1:8123/", ""));
}

TEST(NavigationRules, Verdicts) {
  using V = NavigationVerdict;
  const std::string studio = "http://127.0.0.1:8123";
  struct Case {
    const char* uri;
    bool new_window, shell, gesture, studio_showing;
    V verdict;
  } cases[] = {
      // The launcher: only the shell's own load, never a page's navigation or new window.
      {"zefra://app/index.html", false, true, false, false, V::Allow},
      {"zefra://app/index.html", false, false, false, true, V::Cancel},
      {"zefra://app/index.html", false, false, true, true, V::Cancel},
      {"zefra://app/index.html", true, false, true, true, V::Cancel},
      {"zefra://app/index.html", true, true, true, true, V::Cancel},
      // The studio's origin: stays in the window, new windows included.
      {"http://127.0.0.1:8123/", false, false, false, false, V::Allow},
      {"http://127.0.0.1:8123/edit?clip=3", false, false, true, true, V::Allow},
      {"blob:http://127.0.0.1:8123/uuid", false, false, true, true, V::Allow},
      {"http://127.0.0.1:8123/help", true, false, true, true, V::LoadHere},
      // Elsewhere on the web: the browser when a user asked for it, else nothing.
      {"http://127.0.0.1:9000/", false, false, true, true, V::OpenOutside},
      {"http://127.0.0.1:9000/", false, false, false, true, V::Cancel},
      {"https://docs.example/", false, false, true, true, V::OpenOutside},
      {"HTTPS://docs.example/", false, false, true, true, V::OpenOutside},
      {"https://docs.example/", false, false, false, true, V::Cancel},
      {"https://docs.example/", true, false, false, true, V::OpenOutside},
      {"blob:http://127.0.0.1:9000/uuid", false, false, true, true, V::Cancel},
      // Other schemes: never shown, never handed on.
      {"file:///etc/passwd", false, false, true, true, V::Cancel},
      {"file:///etc/passwd", true, false, true, true, V::Cancel},
      {"ftp://host/file", false, false, true, true, V::Cancel},
      {"mailto:a@b.example", false, false, true, true, V::Cancel},
      // Inert documents of the studio's own frames and download links.
      {"about:blank", false, false, false, true, V::Allow},
      {"about:srcdoc", false, false, false, true, V::Allow},
      {"data:text/plain,hello", false, false, true, true, V::Allow},
      {"data:text/plain,hello", false, false, true, false, V::Cancel},
      {"about:blank", true, false, true, true, V::Cancel},
  };
  for (const auto& c : cases) {
    NavigationRequest r{c.uri, studio, c.new_window, c.shell, c.gesture, c.studio_showing};
    EXPECT_EQ(decide_navigation(r), c.verdict)
        << c.uri << " new_window=" << c.new_window << " shell=" << c.shell
        << " gesture=" << c.gesture << " studio_showing=" << c.studio_showing;
  }
  // Before any run announced a studio, no loopback page is the studio.
  NavigationRequest early{"http://127.0.0.1:8123/", "", false, false, false, false};
  EXPECT_EQ(decide_navigation(early), V::Cancel);
}

TEST(NavigationRules, ReloadKeysReloadOnlyAStudioPage) {
  const std::string studio = "http://127.0.0.1:8123";
  EXPECT_TRUE(may_reload("http://127.0.0.1:8123/", studio));
  EXPECT_TRUE(may_reload("http://127.0.0.1:8123/edit?clip=3", studio));
  EXPECT_FALSE(may_reload("zefra://app/index.html", studio));  // the launcher
  EXPECT_FALSE(may_reload("http://127.0.0.1:8124/", studio));  // an earlier run's port
  EXPECT_FALSE(may_reload("blob:http://127.0.0.1:8123/uuid", studio));
  EXPECT_FALSE(may_reload("about:blank", studio));
  EXPECT_FALSE(may_reload("", studio));
  EXPECT_FALSE(may_reload("http://127.0.0.1:8123/", ""));  // no studio announced yet
}

TEST(ScriptBacklog, KeepsTheNewestInOrderAndCountsTheDropped) {
  ScriptBacklog backlog(3);
  for (int i = 1; i <= 5; ++i) backlog.push("s" + std::to_string(i));
  EXPECT_EQ(backlog.size(), 3u);
  auto out = backlog.drain();
  EXPECT_EQ(out.scripts, (std::vector<std::string>{"s3", "s4", "s5"}));
  EXPECT_EQ(out.dropped, 2u);
  // A drain starts the count afresh.
  backlog.push("s6");
  out = backlog.drain();
  EXPECT_EQ(out.scripts, (std::vector<std::string>{"s6"}));
  EXPECT_EQ(out.dropped, 0u);
  EXPECT_EQ(backlog.size(), 0u);
}

TEST(ScriptBacklog, DefaultBoundIsTenThousand) {
  ScriptBacklog backlog;
  for (int i = 0; i < 10'050; ++i) backlog.push(std::to_string(i));
  auto out = backlog.drain();
  ASSERT_EQ(out.scripts.size(), 10'000u);
  EXPECT_EQ(out.scripts.front(), "50");
  EXPECT_EQ(out.scripts.back(), "10049");
  EXPECT_EQ(out.dropped, 50u);
}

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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_action(c.key, static_cast<GdkModifierType>(c.mods)), c.action)
        << "key " << c.key << " mods " << c.mods;
  }
}

TEST(KeyBindings, ZoomLadder) {
  EXPECT_DOUBLE_EQ(next_zoom(1.0, 1), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom(1.0, -1), 0.9);
  EXPECT_DOUBLE_EQ(next_zoom(1.05, 1), 1.1);   // off the ladder: the next step up
  EXPECT_DOUBLE_EQ(next_zoom(1.05, -1), 1.0);  // and the next step down
  EXPECT_DOUBLE_EQ(next_zoom(3.0, 1), 3.0);
  EXPECT_DOUBLE_EQ(next_zoom(0.3, -1), 0.3);
  double z = 1.0;
  for (int i = 0; i < 30; ++i) z = next_zoom(z, 1);
  EXPECT_DOUBLE_EQ(z, 3.0);
}

TEST(Downloads, OfferedNameAndFolder) {
  EXPECT_EQ(offered_file_name("clip-export.mp4"), "clip-export.mp4");
  EXPECT_EQ(offered_file_name("../../.bashrc"), "bashrc");
  EXPECT_EQ(offered_file_name("dir/sub/frames.csv"), "frames.csv");
  EXPECT_EQ(offered_file_name("C:\\x\\frames.csv"), "frames.csv");
  EXPECT_EQ(offered_file_name(""), "download");
  EXPECT_EQ(offered_file_name("a/"), "download");
  EXPECT_EQ(offered_file_name(".."), "download");
  EXPECT_EQ(save_dialog_folder("/home/u/Downloads", "/home/u"), fs::path("/home/u/Downloads"));
  EXPECT_EQ(save_dialog_folder(nullptr, "/home/u"), fs::path("/home/u"));
  EXPECT_EQ(save_dialog_folder("", "/home/u"), fs::path("/home/u"));
}

TEST(WebSandbox, MissingOrFailingHelpersTurnItOff) {
  const fs::path dir = fs::temp_directory_path() / ("zefra-sandbox-" + std::to_string(::getpid()));
  fs::create_directories(dir);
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
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zefra::platform::gtk
