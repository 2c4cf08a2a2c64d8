/*
 * Checks how a boot event travels from the shell to the page: a BootEvent becomes compact JSON,
 * the JSON is wrapped in a script call, and the script is handed to the main window. The first
 * tests compare the exact JSON and script text. The later ones run the emit functions, PageReport
 * and the navigation functions against a fake app, which records scripts, parsed events, log lines
 * and main window calls. Where an origin must be allowed before the page learns of it, the
 * recorded call list is compared whole, so order counts as much as content.
 */
#include "shell/boot_event.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "boot/navigate.h"
#include "support/fake_app.h"

namespace zefra {
namespace {

using testing::make_fake_app;

// Text is compared rather than parsed JSON, so a changed member order or an added blank fails
// here. Unset members are written as null, not left out.
TEST(BootEventJson, WritesAllFiveMembersInOrderCompactly) {
  EXPECT_EQ(boot_event_json(BootEvent{}),
            R"({"message":null,"pct":null,"log":null,"error":null,"url":null})");
  EXPECT_EQ(boot_event_json(BootEvent{"m", 42, "l", "e", "u"}),
            R"({"message":"m","pct":42,"log":"l","error":"e","url":"u"})");
  // 255 is the largest std::uint8_t. It comes out as a plain number and is not cut down to 100.
  EXPECT_EQ(boot_event_json(BootEvent{std::nullopt, 255, std::nullopt, std::nullopt, std::nullopt}),
            R"({"message":null,"pct":255,"log":null,"error":null,"url":null})");
}

TEST(BootEventJson, EscapesLikeStandardJson) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"say \"hi\"", R"(say \"hi\")"},
      {"C:\\dir", R"(C:\\dir)"},
      {"a\nb\tc\rd\be\ff", R"(a\nb\tc\rd\be\ff)"},
      {std::string("nul\x00x", 5) + "\x1f", R"(nul\u0000x\u001f)"},
      {"\x7f and /slash/", "\x7f and /slash/"},
      {"caf\u00e9 \u4e2d \U0001f600", "caf\u00e9 \u4e2d \U0001f600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        boot_event_json(BootEvent{std::nullopt, std::nullopt, c.text, std::nullopt, std::nullopt}),
        R"({"message":null,"pct":null,"log":")" + c.escaped + R"(","error":null,"url":null})");
  }
}

TEST(BootEventJson, InvalidUtf8IsReplacedNotDropped) {
  // The byte 0xff never occurs in valid UTF-8. One U+FFFD takes its place and the text on both
  // sides survives, so a stray byte in a tool's output costs neither the line nor the event.
  const std::string json = boot_event_json(
      BootEvent{std::nullopt, std::nullopt, "bad \xff byte", std::nullopt, std::nullopt});
  EXPECT_EQ(json, R"({"message":null,"pct":null,"log":"bad )"
                  "\ufffd"
                  R"( byte","error":null,"url":null})");
}

// The && guard makes the script do nothing on a page that has not defined the callback, where a
// bare call would throw.
TEST(BootEventScript, WrapsJsonInGuardedCallback) {
  EXPECT_EQ(
      boot_event_script(BootEvent{"x", std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
      R"(window.__onBootEvent && window.__onBootEvent({"message":"x","pct":null,"log":null,"error":null,"url":null});)");
}

TEST(EmitStep, StepLineRightAlignsPercentage) {
  struct Case {
    std::uint8_t pct;
    std::string line;
  } cases[] = {{8, "[  8%] msg"}, {42, "[ 42%] msg"}, {100, "[100%] msg"}};
  // The number is padded to three places: 8 gets two blanks, 42 one and 100 none, so the log lines
  // stay aligned.
  for (const auto& c : cases) {
    auto app = make_fake_app();
    emit_step(app->handle(), c.pct, "msg");
    auto events = app->events();
    // An ASSERT, because events[0] below must exist.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["message"], "msg");
    EXPECT_EQ(events[0]["pct"], c.pct);
    EXPECT_EQ(events[0]["log"], c.line);
    EXPECT_TRUE(events[0]["error"].is_null());
    EXPECT_TRUE(events[0]["url"].is_null());
  }
}

TEST(EmitErr, CarriesTextInErrorAndLogWithEscapes) {
  auto app = make_fake_app();
  emit_err(app->handle(), report::fail("bad \"quote\"\nnext"));
  ASSERT_EQ(app->scripts().size(), 1u);
  // The script is searched for the escaped form, while the parsed event below holds the real quote
  // and newline again. Together they show that the text survives the round trip.
  EXPECT_NE(app->scripts()[0].find(R"("error":"bad \"quote\"\nnext")"), std::string::npos);
  auto e = app->events().at(0);
  EXPECT_EQ(e["message"], "Setup failed");
  EXPECT_TRUE(e["pct"].is_null());
  EXPECT_EQ(e["log"], "ERROR: bad \"quote\"\nnext");
  EXPECT_EQ(e["error"], "bad \"quote\"\nnext");
}

TEST(EmitLog, OnlyLogIsSet) {
  auto app = make_fake_app();
  emit_log(app->handle(), "\u00fcber");
  EXPECT_EQ(app->scripts().at(0),
            "window.__onBootEvent && window.__onBootEvent({\"message\":null,\"pct\":null,"
            "\"log\":\"\u00fcber\",\"error\":null,\"url\":null});");
}

TEST(PushBoot, FinalReadyEvent) {
  auto app = make_fake_app();
  const std::string url = "http://127.0.0.1:8123/";
  push_boot(app->handle(), BootEvent{"Ready", 100, "Studio ready at " + url, std::nullopt, url});
  EXPECT_EQ(
      app->scripts().at(0),
      R"(window.__onBootEvent && window.__onBootEvent({"message":"Ready","pct":100,"log":"Studio ready at http://127.0.0.1:8123/","error":null,"url":"http://127.0.0.1:8123/"});)");
}

TEST(PushBoot, ReadyEventAllowsTheStudioOriginBeforeThePageHearsOfIt) {
  auto app = make_fake_app();
  const std::string url = "http://127.0.0.1:8123/";
  // A step has no url and so leads to a bare "event". The ready event has one, and its origin is
  // allowed first; otherwise the page could head for an address the window still refuses.
  emit_step(app->handle(), 90, "almost");
  push_boot(app->handle(), BootEvent{"Ready", 100, "Studio ready at " + url, std::nullopt, url});
  EXPECT_EQ(app->main_window_calls(), (std::vector<std::string>{"event", "allow " + url, "event"}));
}

TEST(NavigateMainWindow, AllowsTheNewOriginThenSendsThePageThere) {
  auto app = make_fake_app();
  const std::string url = "http://127.0.0.1:9001/";
  navigate_main_window(app->handle(), url);
  EXPECT_EQ(app->main_window_calls(),
            (std::vector<std::string>{"allow " + url, "navigate " + url}));
  EXPECT_EQ(app->navigations(), std::vector<std::string>{url});
}

TEST(NavigateMainWindow, DoesNothingWithoutWindow) {
  auto app = make_fake_app();
  app->close_window("main");
  navigate_main_window(app->handle(), "http://127.0.0.1:9001/");
  // Neither call is recorded, so without a window the origin is not allowed either.
  EXPECT_TRUE(app->main_window_calls().empty());
}

TEST(BootEventJson, StoppedComesLastAndOnlyWhenPresent) {
  BootEvent event{std::nullopt, std::nullopt, "l", std::nullopt, std::nullopt};
  // Both optional members are set, which fixes their order as well: hint follows url, and stopped
  // follows hint.
  event.hint = "h";
  event.stopped = StudioStopped{"SIGKILL", {"a", "b"}};
  EXPECT_EQ(boot_event_json(event),
            R"({"message":null,"pct":null,"log":"l","error":null,"url":null,"hint":"h",)"
            R"("stopped":{"reason":"SIGKILL","lines":["a","b"]}})");
}

// The stopped screen carries the backend's output since the server's launch step (setup
// output before it and the run's own notes are not the studio's), at most the last 50 lines.
TEST(PageReport, StoppedCarriesTheLastBackendLinesSinceTheLaunch) {
  auto app = make_fake_app();
  PageReport report(app->handle());
  report.log_droppable("pip output");
  report.step(report::Step::LaunchingServer);
  report.log("a note of the run");
  for (int i = 0; i < 60; ++i) report.log_droppable("line " + std::to_string(i));
  report.stopped("exit code 1");
  // The step and the log calls send events too, so the stopped event is taken from the end.
  const auto event = app->events().back();
  EXPECT_EQ(event["stopped"]["reason"], "exit code 1");
  std::vector<std::string> last;
  for (int i = 10; i < 60; ++i) last.push_back("line " + std::to_string(i));
  EXPECT_EQ(event["stopped"]["lines"].get<std::vector<std::string>>(), last);
  EXPECT_EQ(event["log"], "The studio stopped unexpectedly (exit code 1).");
  // Not a failed setup, and no step: the page's step clock stays still.
  EXPECT_TRUE(event["error"].is_null());
  EXPECT_TRUE(event["message"].is_null());
}

TEST(PageReport, ReadyAllowsTheOriginTellsThePageThenTheShellLoadsTheStudio) {
  auto app = make_fake_app();
  const std::string url = "http://127.0.0.1:8123/";
  // Unlike a bare push_boot with a url, ready() also navigates, and does so last.
  PageReport(app->handle()).ready(url);
  EXPECT_EQ(app->main_window_calls(),
            (std::vector<std::string>{"allow " + url, "event", "navigate " + url}));
}

TEST(ReturnToLauncher, WithdrawsTheOriginThenLoadsTheLauncher) {
  auto app = make_fake_app();
  const std::string url = "http://127.0.0.1:9001/";
  return_to_launcher(app->handle(), url);
  // The origin is withdrawn first, so the studio's address is no longer allowed by the time the
  // launcher loads.
  EXPECT_EQ(app->main_window_calls(), (std::vector<std::string>{"withdraw " + url, "launcher"}));
}

TEST(PushBoot, DropsSilentlyWithoutWindow) {
  auto app = make_fake_app();
  app->close_window("main");
  emit_step(app->handle(), 8, "m");
  emit_log(app->handle(), "l");
  emit_err(app->handle(), report::fail("e"));
  push_boot(app->handle(), BootEvent{});
  EXPECT_TRUE(app->scripts().empty());
}

TEST(PushBoot, EventsFromOneThreadKeepTheirOrder) {
  auto app = make_fake_app();
  // Each thread has its own copy of the handle. The two may interleave in whatever way they like;
  // only the order within one thread is promised.
  std::thread a([h = app->handle()] {
    for (int i = 0; i < 200; ++i) emit_log(h, "a" + std::to_string(i));
  });
  std::thread b([h = app->handle()] {
    for (int i = 0; i < 200; ++i) emit_log(h, "b" + std::to_string(i));
  });
  a.join();
  b.join();
  int next_a = 0, next_b = 0;
  // The first letter picks the counter and the text must carry that counter's next number, so a
  // lost, repeated or swapped line shows up at once.
  for (const auto& line : app->logs()) {
    if (line[0] == 'a') {
      EXPECT_EQ(line, "a" + std::to_string(next_a++));
    } else {
      EXPECT_EQ(line, "b" + std::to_string(next_b++));
    }
  }
  // The loop can't notice lines missing from the end of a thread's run; these totals do.
  EXPECT_EQ(next_a, 200);
  EXPECT_EQ(next_b, 200);
}

}  // namespace
}  // namespace zefra
