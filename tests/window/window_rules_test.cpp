// The window rules every window shell shares, with no window toolkit and no display: the app
// origin and the page API's messages, where the window may navigate, the bounded backlog of
// scripts for a page that is not there, the page-script batches, the keys and the save
// dialog's defaults.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/app_origin.h"
#include "window/download_naming.h"
#include "window/eval_batch.h"
#include "window/key_rules.h"
#include "window/navigation_policy.h"
#include "window/page_commands.h"
#include "window/permission_rules.h"
#include "window/script_backlog.h"
#include "window/web_proxy_plan.h"

namespace zefra::window {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(AppOrigin, OnlyPagesOfTheAppSchemeAndHost) {
  struct Case {
    const char* uri;
    bool app;
  } cases[] = {
      {"zefra://app/index.html", true},
      {"zefra://app/", true},
      {"zefra://app/sub/page.html?x=1#y", true},
      {"zefra://app", false},
      {"zefra://app@evil.example/index.html", false},
      {"zefra://app.evil.example/index.html", false},
      {"zefra://other/index.html", false},
      {"http://127.0.0.1:8123/", false},
      {"http://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_origin(c.uri), c.app) << c.uri;
}

TEST(AppOrigin, UrlOfAnEmbeddedPage) {
  EXPECT_EQ(app_url("index.html"), "zefra://app/index.html");
  EXPECT_EQ(app_url("/index.html"), "zefra://app/index.html");
  EXPECT_TRUE(is_app_origin(app_url("index.html")));
}

TEST(AppOrigin, MimeTypes) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/app.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/blob"), "application/octet-stream");
}

TEST(PageApiScript, DefinesFrozenInvokeOverTheNamedChannel) {
  const std::string script = page_api_script();
  EXPECT_NE(script.find("messageHandlers"), std::string::npos);
  EXPECT_NE(script.find("[\"zefra\"]"), std::string::npos);
  EXPECT_NE(script.find("\"__ZEFRA__\""), std::string::npos);
  EXPECT_NE(script.find("Object.freeze({ invoke: invoke })"), std::string::npos);
}

TEST(ParseInvoke, CommandAndArguments) {
  auto r = parse_invoke(R"({"cmd":"retry_boot","args":{"a":1}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->command, "retry_boot");
  EXPECT_EQ(r->args, json({{"a", 1}}));
  auto no_args = parse_invoke(R"({"cmd":"retry_boot"})");
  ASSERT_TRUE(no_args);
  EXPECT_TRUE(no_args->args.is_null());
}

TEST(ParseInvoke, MalformedMessages) {
  for (const char* m : {"", "not json", "[]", "\"retry_boot\"", R"({"args":null})", R"({"cmd":7})",
                        R"({"cmd":""})"}) {
    auto r = parse_invoke(m);
    ASSERT_FALSE(r) << m;
    EXPECT_EQ(r.error(), "malformed command message") << m;
  }
}

// A message nested past the limit (60,000 deep overflowed the stack as its arguments were
// copied) or larger than the limit is refused before it is parsed; brackets in strings are
// text, and a message at the limit is still taken.
TEST(ParseInvoke, DeepOrLargeMessagesAreRefusedBeforeTheyAreParsed) {
  const auto nested = [](std::size_t depth) {
    return R"({"cmd":"c","args":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  auto deep = parse_invoke(nested(60000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "command message nested too deeply");
  EXPECT_FALSE(parse_invoke(nested(kMaxInvokeDepth + 1)));
  EXPECT_TRUE(parse_invoke(nested(kMaxInvokeDepth)));
  auto text = parse_invoke(R"({"cmd":"c","args":")" + std::string(1000, '[') + R"(\"[{"})");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->args.get<std::string>().size(), 1003u);
  const std::string large = R"({"cmd":"c","args":")" + std::string(kMaxInvokeBytes, 'x') + "\"}";
  auto refused = parse_invoke(large);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "command message too large");
}

TEST(AnswerInvoke, RefusedPageNeverReachesTheHandler) {
  int calls = 0;
  CommandFn handler = [&](std::string_view, const json&) -> std::optional<json> {
    ++calls;
    return json(nullptr);
  };
  // Both commands that start work: a foreign page may neither retry nor wipe the runtime.
  for (const char* message :
       {R"({"cmd":"retry_boot","args":null})", R"({"cmd":"repair_runtime","args":null})"}) {
    auto r = answer_invoke(false, message, handler);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error(), "this page may not invoke commands");
  }
  EXPECT_EQ(calls, 0);
}

TEST(AnswerInvoke, HandledUnhandledAndMalformed) {
  std::vector<std::string> seen;
  CommandFn handler = [&](std::string_view command, const json& args) -> std::optional<json> {
    seen.emplace_back(command);
    if (command == "retry_boot") return json(nullptr);
    if (command == "echo") return args;
    return std::nullopt;
  };
  auto retry = answer_invoke(true, R"({"cmd":"retry_boot","args":null})", handler);
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->is_null());
  auto echo = answer_invoke(true, R"({"cmd":"echo","args":[1,"x"]})", handler);
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo, json::parse(R"([1,"x"])"));
  auto unknown = answer_invoke(true, R"({"cmd":"nope","args":null})", handler);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "command nope not found");
  auto bad = answer_invoke(true, "{", handler);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "malformed command message");
  EXPECT_EQ(seen, (std::vector<std::string>{"retry_boot", "echo", "nope"}));
  auto no_handler = answer_invoke(true, R"({"cmd":"retry_boot"})", CommandFn{});
  ASSERT_FALSE(no_handler);
  EXPECT_EQ(no_handler.error(), "command retry_boot not found");
}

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

// Once the backend has ended the shell withdraws its origin (the current origin becomes
// empty): what the studio page could do before no longer loads that address in the window.
TEST(NavigationRules, WithdrawnStudioOriginLoadsNothingInTheWindow) {
  using V = NavigationVerdict;
  const std::string studio = "http://127.0.0.1:8123";
  struct Case {
    const char* what;
    const char* uri;
    bool new_window, gesture;
    V while_up, withdrawn;
  } cases[] = {
      {"reload or history", "http://127.0.0.1:8123/", false, false, V::Allow, V::Cancel},
      {"script redirect", "http://127.0.0.1:8123/edit", false, false, V::Allow, V::Cancel},
      {"link", "http://127.0.0.1:8123/edit", false, true, V::Allow, V::OpenOutside},
      {"new window", "http://127.0.0.1:8123/help", true, true, V::LoadHere, V::OpenOutside},
      {"blob", "blob:http://127.0.0.1:8123/uuid", false, true, V::Allow, V::Cancel},
  };
  for (const auto& c : cases) {
    NavigationRequest up{c.uri, studio, c.new_window, false, c.gesture, true};
    NavigationRequest gone{c.uri, "", c.new_window, false, c.gesture, false};
    EXPECT_EQ(decide_navigation(up), c.while_up) << c.what;
    EXPECT_EQ(decide_navigation(gone), c.withdrawn) << c.what;
  }
  EXPECT_TRUE(may_reload("http://127.0.0.1:8123/", studio));
  EXPECT_FALSE(may_reload("http://127.0.0.1:8123/", ""));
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

TEST(ScriptBacklog, HoldsNoMoreBytesThanItsBoundAndAlwaysTheNewest) {
  struct Case {
    const char* name;
    std::size_t max_bytes;
    std::vector<std::size_t> sizes;  // of the scripts pushed, in order
    std::size_t kept;                // how many of the newest stay
  } cases[] = {
      {"under the bound", 1000, {300, 300, 300}, 3},
      {"the oldest go first", 1000, {300, 300, 300, 300, 300}, 3},
      {"a big one pushes out all older ones", 1000, {300, 300, 900}, 1},
      {"one larger than the bound is still kept", 1000, {300, 5000}, 1},
      {"and goes when the next comes", 1000, {5000, 10}, 1},
  };
  for (const auto& c : cases) {
    ScriptBacklog backlog(100, c.max_bytes);
    std::size_t pushed = 0;
    for (std::size_t size : c.sizes) {
      backlog.push(std::string(size, static_cast<char>('a' + pushed++)));
    }
    EXPECT_EQ(backlog.size(), c.kept) << c.name;
    auto out = backlog.drain();
    ASSERT_EQ(out.scripts.size(), c.kept) << c.name;
    for (std::size_t k = 0; k < c.kept; ++k) {
      const std::size_t i = c.sizes.size() - c.kept + k;
      EXPECT_EQ(out.scripts[k], std::string(c.sizes[i], static_cast<char>('a' + i))) << c.name;
    }
    EXPECT_EQ(out.dropped, c.sizes.size() - c.kept) << c.name;
    EXPECT_EQ(backlog.bytes(), 0u) << c.name;
  }
}

TEST(ScriptBacklog, DefaultByteBoundHoldsUnderAFloodOfBatches) {
  ScriptBacklog backlog;
  const std::size_t batch = std::size_t{256} << 10;  // as large as one batch to a page gets
  for (int i = 0; i < 200; ++i) {
    backlog.push(std::string(batch, 'x'));
    ASSERT_LE(backlog.bytes(), ScriptBacklog::kDefaultBytes) << "after batch " << i;
  }
  auto out = backlog.drain();
  std::size_t held = 0;
  for (const auto& s : out.scripts) held += s.size();
  EXPECT_LE(held, ScriptBacklog::kDefaultBytes);
  EXPECT_EQ(out.scripts.size(), ScriptBacklog::kDefaultBytes / batch);
  EXPECT_EQ(out.dropped + out.scripts.size(), 200u);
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

// A name from the page that a save would fail on or that the user could not easily handle
// is made safe: controls and line ends become '_', invalid bytes U+FFFD, blanks and dots
// leave both ends, and a name past 255 bytes is cut at a character with its extension kept.
TEST(Downloads, OfferedNamesAreSafe) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"clip\nexport\r.mp4", "clip_export_.mp4"},
      {std::string("a\0b\x7f\x1b[31m.txt", 13), "a_b__[31m.txt"},
      {"na\xffme\xc3.csv", "na\xef\xbf\xbdme\xef\xbf\xbd.csv"},
      {"report.pdf . .", "report.pdf"},
      {" \t.hidden \u00a0\r\n", "hidden"},
      {"\u202egnp.exe", "_gnp.exe"},
      {"line\u2028sep.txt", "line_sep.txt"},
      {"\n\n", "download"},
      {". . .", "download"},
      {"\xe2\x80\xa8", "download"},
      {std::string(300, 'a') + ".mp4", std::string(251, 'a') + ".mp4"},
      {std::string(300, 'a') + "." + std::string(40, 'b'), std::string(255, 'a')},
      {std::string(1, 'a') + std::string(200, ' ') + std::string(100, 'c') + ".mp4",
       "a" + std::string(200, ' ') + std::string(50, 'c') + ".mp4"},
      {std::string(300, ' ') + ".mp4", "mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(offered_file_name(c.in), c.out) << c.in;
  // A cut never splits a character, and never leaves a name without its stem.
  const std::string wide = offered_file_name(std::string(100, 'x') + std::string(200, '\xc3') +
                                             std::string(1, '\xa9') + ".mp4");
  EXPECT_LE(wide.size(), kMaxFileNameBytes);
  EXPECT_TRUE(wide.ends_with(".mp4"));
  EXPECT_EQ(offered_file_name(std::string(300, '\xe2') + ".mp4").size() <= kMaxFileNameBytes, true);
  for (const std::string& in : {std::string(253, '.') + "." + std::string(300, 'y') + ".zip",
                                std::string(400, '\x80')}) {
    const std::string out = offered_file_name(in);
    EXPECT_LE(out.size(), kMaxFileNameBytes);
    EXPECT_FALSE(out.empty());
  }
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

TEST(Downloads, FreeNamesBesideTakenOnes) {
  const fs::path folder =
      fs::path(::testing::TempDir()) / ("zefra-free-names-" + std::to_string(::getpid()));
  const std::string long_stem(250, 'x');
  struct Case {
    std::vector<std::string> taken;
    std::string name;
    std::string free;
  } cases[] = {
      {{}, "scenes.csv", "scenes.csv"},
      {{"scenes.csv"}, "scenes.csv", "scenes (2).csv"},
      {{"scenes.csv", "scenes (2).csv"}, "scenes.csv", "scenes (3).csv"},
      {{"scenes (2).csv"}, "scenes.csv", "scenes.csv"},
      {{"clip.tar.gz"}, "clip.tar.gz", "clip.tar (2).gz"},
      {{"README"}, "README", "README (2)"},
      {{".env"}, ".env", ".env (2)"},  // a leading dot is no extension
      {{"link.txt=>"}, "link.txt", "link (2).txt"},  // a dangling link is taken
      {{long_stem + ".mp4"}, long_stem + ".mp4", std::string(247, 'x') + " (2).mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& t : c.taken) {
      if (t.ends_with("=>")) {
        fs::create_symlink(folder / "nowhere", folder / t.substr(0, t.size() - 2));
      } else {
        std::ofstream(folder / t) << "x";
      }
    }
    const std::string free = free_file_name(folder, c.name);
    EXPECT_EQ(free, c.free);
    EXPECT_LE(free.size(), kMaxFileNameBytes);
  }
  // A folder that is not there: every name is free.
  EXPECT_EQ(free_file_name(folder / "missing", "a.txt"), "a.txt");
  fs::remove_all(folder);
}

TEST(WebProxyPlan, EachProxyAddressAsOneServerOfItsKind) {
  struct Case {
    const char* proxy;
    WebProxyKind kind;
    const char* host;
    int port;
    const char* user;
    const char* password;
  } cases[] = {
      {"", WebProxyKind::Direct, "", 0, "", ""},
      {"http://proxy.example:3128", WebProxyKind::HttpConnect, "proxy.example", 3128, "", ""},
      {"http://proxy.example", WebProxyKind::HttpConnect, "proxy.example", 1080, "", ""},
      {"https://proxy.example", WebProxyKind::HttpsConnect, "proxy.example", 443, "", ""},
      {"HTTP://Proxy.Example:8080/", WebProxyKind::HttpConnect, "proxy.example", 8080, "", ""},
      {"http://ann:s%40fe%3Ax@10.0.0.1:3128", WebProxyKind::HttpConnect, "10.0.0.1", 3128, "ann",
       "s@fe:x"},
      {"http://ann@proxy.example:3128", WebProxyKind::HttpConnect, "proxy.example", 3128, "ann", ""},
      {"http://[fd00::1]:3128", WebProxyKind::HttpConnect, "fd00::1", 3128, "", ""},
      {"socks5://127.0.0.2", WebProxyKind::Socks5, "127.0.0.2", 1080, "", ""},
      {"socks5h://proxy.example:9050", WebProxyKind::Socks5, "proxy.example", 9050, "", ""},
      {"socks4://ann:secret@proxy.example:1080", WebProxyKind::Unsupported, "", 0, "", ""},
      {"proxy.example:3128", WebProxyKind::Unsupported, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    WebProxy proxy;
    proxy.proxy = c.proxy;
    const WebProxyPlan plan = plan_web_proxy(proxy);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.host, c.host);
    EXPECT_EQ(plan.port, c.port);
    EXPECT_EQ(plan.user, c.user);
    EXPECT_EQ(plan.password, c.password);
    // Loopback never goes through it.
    EXPECT_EQ(plan.excluded, proxy.bypass);
    EXPECT_EQ(plan.problem.empty(), c.kind != WebProxyKind::Unsupported);
    EXPECT_EQ(plan.problem.find("secret"), std::string::npos);
  }
}

TEST(WebProxyPlan, TheDiagnosticsMaskTheProxysPassword) {
  WebProxy proxy;
  proxy.proxy = "http://ann:secret@proxy.example:3128";
  for (const std::string& text :
       {web_proxy_applied_text(proxy), web_proxy_not_applied_text(proxy, "why")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("proxy.example:3128"), std::string::npos);
  }
  EXPECT_EQ(web_proxy_applied_text(WebProxy{}), "none: direct connections");
}

TEST(KeyRules, KeyPressesToActions) {
  using A = KeyAction;
  const Modifiers none{};
  const Modifiers ctrl{.ctrl = true};
  const Modifiers ctrl_shift{.ctrl = true, .shift = true};
  struct Case {
    Key key;
    Modifiers mods;
    std::optional<A> action;
  } cases[] = {
      {Key::Q, ctrl, A::Quit},
      {Key::Q, ctrl_shift, A::Quit},
      {Key::R, ctrl, A::Reload},
      {Key::F5, none, A::Reload},
      {Key::F5, {.shift = true}, A::Reload},
      {Key::Equal, ctrl, A::ZoomIn},
      {Key::Plus, ctrl_shift, A::ZoomIn},
      {Key::Minus, ctrl, A::ZoomOut},
      {Key::Underscore, ctrl_shift, A::ZoomOut},
      {Key::Digit0, ctrl, A::ZoomReset},
      {Key::F11, none, A::ToggleFullscreen},
      // Left to the page: typing, the clipboard, other combinations.
      {Key::Q, none, std::nullopt},
      {Key::R, none, std::nullopt},
      {Key::Digit0, none, std::nullopt},
      {Key::Other, ctrl, std::nullopt},
      {Key::Other, none, std::nullopt},
      {Key::Q, {.ctrl = true, .alt = true}, std::nullopt},
      {Key::Q, {.ctrl = true, .super = true}, std::nullopt},
      {Key::R, {.ctrl = true, .meta = true}, std::nullopt},
      {Key::F5, ctrl, std::nullopt},
      {Key::F11, {.alt = true}, std::nullopt},
      {Key::F5, {.super = true}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_action(KeyPress{c.key, c.mods}, HostOs::Linux), c.action)
        << "key " << static_cast<int>(c.key) << " ctrl " << c.mods.ctrl << " shift "
        << c.mods.shift << " alt " << c.mods.alt << " super " << c.mods.super << " meta "
        << c.mods.meta;
  }
}

TEST(KeyRules, MacOsTakesCommandInPlaceOfCtrl) {
  using A = KeyAction;
  const Modifiers none{};
  const Modifiers cmd{.cmd = true};
  const Modifiers cmd_shift{.shift = true, .cmd = true};
  const Modifiers ctrl{.ctrl = true};
  const Modifiers ctrl_cmd{.ctrl = true, .cmd = true};
  struct Case {
    Key key;
    Modifiers mods;
    std::optional<A> macos, linux_;
  } cases[] = {
      {Key::Q, cmd, A::Quit, std::nullopt},
      {Key::Q, cmd_shift, A::Quit, std::nullopt},
      {Key::R, cmd, A::Reload, std::nullopt},
      {Key::Equal, cmd, A::ZoomIn, std::nullopt},
      {Key::Plus, cmd_shift, A::ZoomIn, std::nullopt},
      {Key::Minus, cmd, A::ZoomOut, std::nullopt},
      {Key::Underscore, cmd_shift, A::ZoomOut, std::nullopt},
      {Key::Digit0, cmd, A::ZoomReset, std::nullopt},
      {Key::F, ctrl_cmd, A::ToggleFullscreen, std::nullopt},
      // The inspector: Alt+Cmd+I on macOS, Ctrl+Shift+I on Linux; Ctrl+I stays the page's.
      {Key::I, {.alt = true, .cmd = true}, A::ShowInspector, std::nullopt},
      {Key::I, {.ctrl = true, .shift = true}, std::nullopt, A::ShowInspector},
      {Key::I, ctrl, std::nullopt, std::nullopt},
      {Key::I, cmd, std::nullopt, std::nullopt},
      // Ctrl keeps its page meaning on macOS; the function keys are the system's.
      {Key::Q, ctrl, std::nullopt, A::Quit},
      {Key::R, ctrl, std::nullopt, A::Reload},
      {Key::Digit0, ctrl, std::nullopt, A::ZoomReset},
      {Key::F5, none, std::nullopt, A::Reload},
      {Key::F11, none, std::nullopt, A::ToggleFullscreen},
      // Left to the page on both.
      {Key::F, cmd, std::nullopt, std::nullopt},
      {Key::F, ctrl, std::nullopt, std::nullopt},
      {Key::Q, ctrl_cmd, std::nullopt, std::nullopt},
      {Key::Q, {.alt = true, .cmd = true}, std::nullopt, std::nullopt},
      {Key::Other, cmd, std::nullopt, std::nullopt},
      {Key::Q, none, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const KeyPress press{c.key, c.mods};
    EXPECT_EQ(key_action(press, HostOs::MacOS), c.macos)
        << "key " << static_cast<int>(c.key) << " ctrl " << c.mods.ctrl << " shift "
        << c.mods.shift << " alt " << c.mods.alt << " cmd " << c.mods.cmd;
    EXPECT_EQ(key_action(press, HostOs::Linux), c.linux_)
        << "key " << static_cast<int>(c.key) << " ctrl " << c.mods.ctrl << " cmd " << c.mods.cmd;
  }
}

/// A UI loop run by hand: posted tasks and timers wait until the test runs them.
struct ManualLoop {
  std::deque<std::function<void()>> posted;
  std::vector<std::function<void()>> timers;  // fired in order; empty once fired or cancelled
  int cancelled = 0;

  UiLoop loop() {
    return UiLoop{
        .post = [this](std::function<void()> task) {
          posted.push_back(std::move(task));
          return true;
        },
        .after = [this](std::chrono::milliseconds, std::function<void()> fire) {
          timers.push_back(std::move(fire));
          const std::size_t at = timers.size() - 1;
          return std::function<void()>([this, at] {
            timers[at] = nullptr;
            ++cancelled;
          });
        }};
  }
  void run_posted() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }
};

struct Delivery {
  std::string label, script;
  std::function<void()> done;
};

// Batches of up to 1 MiB on `ui`, each handed to `delivered`; a page has 5 s to run one.
std::shared_ptr<EvalBatches> recording_batches(ManualLoop& ui, std::vector<Delivery>& delivered) {
  return EvalBatches::create(
      ui.loop(), 1 << 20, 1 << 20,
      [&delivered](const std::string& label, std::string script, std::function<void()> done) {
        delivered.push_back({label, std::move(script), std::move(done)});
      },
      std::chrono::seconds(5));
}

TEST(EvalBatches, OneBatchPerWindowAndTheNextOnlyOnceThePageRanIt) {
  ManualLoop ui;
  std::vector<Delivery> delivered;
  auto batches = recording_batches(ui, delivered);
  ASSERT_TRUE(batches->queue().push("main", "a()"));
  ASSERT_TRUE(batches->queue().push("main", "b()"));
  ASSERT_TRUE(batches->queue().push("other", "c()"));
  ui.run_posted();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].label, "main");
  EXPECT_NE(delivered[0].script.find("a()"), std::string::npos);
  EXPECT_LT(delivered[0].script.find("a()"), delivered[0].script.find("b()"));
  EXPECT_EQ(delivered[1].label, "other");
  EXPECT_EQ(ui.timers.size(), 2u);

  // More scripts wait while a batch is out.
  ASSERT_TRUE(batches->queue().push("main", "d()"));
  ui.run_posted();
  EXPECT_EQ(delivered.size(), 2u);
  delivered[0].done();
  ui.run_posted();
  EXPECT_EQ(delivered.size(), 2u) << "handed out before every page ran its batch";
  EXPECT_EQ(ui.cancelled, 1);  // the answered batch's timer is not needed any more
  delivered[1].done();
  delivered[1].done();  // only the first call counts
  ui.run_posted();
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_NE(delivered[2].script.find("d()"), std::string::npos);
  EXPECT_EQ(ui.cancelled, 2);
}

TEST(EvalBatches, APageThatNeverAnswersHoldsTheFlowOnlyUntilItsPatienceRunsOut) {
  ManualLoop ui;
  std::vector<Delivery> delivered;
  auto batches = recording_batches(ui, delivered);
  ASSERT_TRUE(batches->queue().push("main", "a()"));
  ui.run_posted();
  ASSERT_TRUE(batches->queue().push("main", "b()"));
  ui.run_posted();
  ASSERT_EQ(delivered.size(), 1u);
  ASSERT_EQ(ui.timers.size(), 1u);
  ASSERT_TRUE(ui.timers[0]);
  std::exchange(ui.timers[0], nullptr)();  // the patience runs out
  ui.run_posted();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_NE(delivered[1].script.find("b()"), std::string::npos);
  EXPECT_EQ(ui.cancelled, 0);  // a timer that fired is not cancelled again
  delivered[0].done();         // the late answer changes nothing
  ui.run_posted();
  EXPECT_EQ(delivered.size(), 2u);
}

TEST(PermissionRules, OnlyTheStudioIsAskedAndOnlyOnce) {
  using P = Permission;
  using V = PermissionVerdict;
  const std::string studio = "http://127.0.0.1:8123";
  const PermissionAnswers answers{
      {studio, {{"microphone", true}, {"notifications", false}}},
      {"http://127.0.0.1:9000", {{"camera", true}}},  // an earlier port's
  };
  struct Case {
    const char* requester;
    std::string studio_origin;
    std::vector<P> asked;
    V verdict;
  } cases[] = {
      {"http://127.0.0.1:8123/", studio, {P::Microphone}, V::Allow},
      {"http://127.0.0.1:8123/edit?x=1", studio, {P::Camera}, V::Ask},
      {"http://127.0.0.1:8123/", studio, {P::Microphone, P::Camera}, V::Ask},
      {"http://127.0.0.1:8123/", studio, {P::Notifications}, V::Deny},  // refused before
      {"http://127.0.0.1:8123/", studio, {P::Microphone, P::Notifications}, V::Deny},
      {"http://127.0.0.1:8123/", studio, {P::ClipboardRead}, V::Ask},
      {"http://127.0.0.1:8123/", studio, {P::Location}, V::Ask},
      {"blob:http://127.0.0.1:8123/1f2e", studio, {P::Location}, V::Ask},
      {"http://127.0.0.1:8123/", studio, {P::DeviceInfo}, V::Allow},  // follows the microphone
      {"http://127.0.0.1:8123/", studio, {}, V::Deny},                 // a screen capture
      // Anyone else is refused without a question, whatever was answered for its origin.
      {"http://127.0.0.1:9000/", studio, {P::Camera}, V::Deny},
      {"http://127.0.0.1:9000/", studio, {P::DeviceInfo}, V::Deny},
      {"http://127.0.0.1:81234/", studio, {P::Camera}, V::Deny},
      {"http://127.0.0.1:8123.evil.example/", studio, {P::Camera}, V::Deny},
      {"http://localhost:8123/", studio, {P::Microphone}, V::Deny},
      {"https://example.com/", studio, {P::Microphone}, V::Deny},
      {"zefra://app/index.html", studio, {P::ClipboardRead}, V::Deny},
      {"about:blank", studio, {P::Microphone}, V::Deny},
      {"", studio, {P::Microphone}, V::Deny},
      {"http://127.0.0.1:8123/", "", {P::Microphone}, V::Deny},  // no studio runs
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_permission(c.requester, c.studio_origin, c.asked, answers), c.verdict)
        << c.requester << " asking " << c.asked.size();
  }
}

TEST(PermissionRules, AnswersAreRecordedPerOriginAndReadBack) {
  PermissionAnswers answers;
  const std::vector<Permission> both{Permission::Microphone, Permission::Camera};
  record_permission_answer(answers, "http://127.0.0.1:8123", both, true);
  record_permission_answer(answers, "http://127.0.0.1:8123",
                           std::vector<Permission>{Permission::Location}, false);
  record_permission_answer(answers, "", both, true);  // no origin: nothing kept
  const PermissionAnswers want{
      {"http://127.0.0.1:8123", {{"camera", true}, {"location", false}, {"microphone", true}}}};
  EXPECT_EQ(answers, want);
  auto back = parse_permission_answers(serialise_permission_answers(answers));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, want);

  // What another program or an older file may hold: entries of another shape are left out.
  auto odd = parse_permission_answers(
      R"({"http://127.0.0.1:8123": {"microphone": true, "camera": "yes"},
          "https://example.com": {"microphone": true}, "http://127.0.0.1:7": [true]})");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(*odd, (PermissionAnswers{{"http://127.0.0.1:8123", {{"microphone", true}}}}));
  for (const char* bad : {"", "[]", "{", "null", "\"x\""}) {
    EXPECT_FALSE(parse_permission_answers(bad)) << bad;
  }
}

TEST(PermissionRules, TheQuestionNamesTheOriginAndEveryThingAsked) {
  const auto q = permission_question(
      "Vantle Studio", "http://127.0.0.1:8123",
      std::vector<Permission>{Permission::Microphone, Permission::Camera, Permission::Location});
  EXPECT_EQ(q.title, "Allow Vantle Studio to use your microphone, your camera and your location?");
  EXPECT_NE(q.text.find("http://127.0.0.1:8123"), std::string::npos) << q.text;
}

}  // namespace
}  // namespace zefra::window
