// The launcher memory: what a launcher document loaded again is shown (the replay), what the
// give-up message says, and the page command that queues the replay.

#include "shell/launcher_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/lifecycle.h"
#include "support/fake_app.h"

namespace zefra {
namespace {

using testing::make_fake_app;

BootEvent step(std::string message, std::uint8_t pct) {
  return BootEvent{message, pct, step_line(pct, message), std::nullopt, std::nullopt};
}
BootEvent line(std::string text) {
  return BootEvent{std::nullopt, std::nullopt, std::move(text), std::nullopt, std::nullopt};
}
BootEvent failure(std::string text, std::optional<std::string> hint) {
  BootEvent e{"Setup failed", std::nullopt, "ERROR: " + text, text, std::nullopt};
  e.hint = std::move(hint);
  return e;
}
BootEvent download(std::uint8_t pct, std::uint64_t received) {
  BootEvent e{std::nullopt, pct, std::nullopt, std::nullopt, std::nullopt};
  e.download = report::DownloadProgress{received, 1000, 10};
  return e;
}
BootEvent redrawn(std::string text) {
  BootEvent e = line(std::move(text));
  e.redrawn = true;
  return e;
}
BootEvent stopped(std::string reason, std::vector<std::string> lines) {
  BootEvent e{std::nullopt, std::nullopt, "The studio stopped unexpectedly (" + reason + ").",
              std::nullopt, std::nullopt};
  e.stopped = StudioStopped{std::move(reason), std::move(lines)};
  return e;
}
BootEvent ready(std::string url) {
  return BootEvent{"Ready", 100, "Studio ready at " + url, std::nullopt, url};
}

std::vector<std::string> json_of(const std::vector<BootEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(boot_event_json(e));
  return out;
}

BootEvent no_log(BootEvent e) {
  e.log.reset();
  return e;
}

TEST(LauncherMemory, ReplayBringsAFreshPageToTheRecordedState) {
  const std::string url = "http://127.0.0.1:8123/";
  struct Case {
    const char* name;
    std::vector<BootEvent> recorded;
    std::vector<BootEvent> replay;
    std::string summary;
  } cases[] = {
      {"nothing yet", {}, {}, ""},
      {"a step and its figures",
       {step("Downloading FFmpeg...", 40), download(45, 300), download(47, 500)},
       {line("[ 40%] Downloading FFmpeg..."), no_log(step("Downloading FFmpeg...", 40)),
        download(47, 500)},
       "Last step: Downloading FFmpeg... (47%)"},
      {"a new step drops the figures of the one before",
       {step("a", 10), download(12, 1), step("b", 20)},
       {line("[ 10%] a"), line("[ 20%] b"), no_log(step("b", 20))},
       "Last step: b (20%)"},
      {"the error whole, with its hint, after the step it ended",
       {step("Downloading FFmpeg...", 40), line("x"), failure("no ffmpeg", "install it")},
       {line("[ 40%] Downloading FFmpeg..."), line("x"), line("ERROR: no ffmpeg"),
        no_log(step("Downloading FFmpeg...", 40)), no_log(failure("no ffmpeg", "install it"))},
       "Last error: no ffmpeg\ninstall it"},
      {"the studio's address while no error came after it",
       {step("b", 90), ready(url)},
       {line("[ 90%] b"), line("Studio ready at " + url), no_log(ready(url))},
       "Last step: Ready (100%)"},
      {"no address once the studio went away",
       {ready(url), failure("gone", std::nullopt)},
       {line("Studio ready at " + url), line("ERROR: gone"),
        BootEvent{"Ready", 100, std::nullopt, std::nullopt, std::nullopt},
        no_log(failure("gone", std::nullopt))},
       "Last error: gone"},
      {"a redrawn line is replaced by the next, and the newest stays redrawn",
       {redrawn("1%"), redrawn("2%"), redrawn("3%"), line("done"), redrawn("4%")},
       {line("done"), redrawn("4%")},
       ""},
      {"the stopped screen whole, in place of the studio's address",
       {ready(url), stopped("SIGKILL", {"a", "b"})},
       {line("Studio ready at " + url),
        line("The studio stopped unexpectedly (SIGKILL)."),
        BootEvent{"Ready", 100, std::nullopt, std::nullopt, std::nullopt},
        no_log(stopped("SIGKILL", {"a", "b"}))},
       "Last error: The studio stopped unexpectedly (SIGKILL)"},
  };
  for (const auto& c : cases) {
    LauncherMemory memory;
    for (const auto& e : c.recorded) memory.record(e);
    EXPECT_EQ(json_of(memory.replay()), json_of(c.replay)) << c.name;
    EXPECT_EQ(memory.summary(), c.summary) << c.name;
  }
}

// The summary goes into a native message, which takes only UTF-8: an error text with bytes
// that are not (a tool's output in another encoding) shows them as U+FFFD.
TEST(LauncherMemory, TheSummaryIsUtf8WhateverTheTextsHeld) {
  LauncherMemory memory;
  memory.record(failure("uv failed: caf\xe9 \xff", "check \xc3("));
  EXPECT_EQ(memory.summary(),
            "Last error: uv failed: caf\xef\xbf\xbd \xef\xbf\xbd\ncheck \xef\xbf\xbd(");
  memory.start_afresh();
  memory.record(step("Installing \x80", 24));
  EXPECT_EQ(memory.summary(), "Last step: Installing \xef\xbf\xbd (24%)");
}

TEST(LauncherMemory, KeepsTheNewestLinesAndStartsAfresh) {
  LauncherMemory memory;
  const std::size_t n = LauncherMemory::kKeptLines + 50;
  for (std::size_t i = 0; i < n; ++i) memory.record(line("l" + std::to_string(i)));
  memory.record(failure("e", std::nullopt));
  auto replay = memory.replay();
  ASSERT_EQ(replay.size(), LauncherMemory::kKeptLines + 1);
  EXPECT_EQ(replay.front().log, "l51");  // the error's own line is among the kept ones
  EXPECT_EQ(replay[LauncherMemory::kKeptLines - 2].log, "l" + std::to_string(n - 1));
  EXPECT_EQ(replay[LauncherMemory::kKeptLines - 1].log, "ERROR: e");
  EXPECT_EQ(replay.back().error, "e");

  memory.start_afresh();
  EXPECT_TRUE(memory.replay().empty());
  EXPECT_EQ(memory.summary(), "");
}

TEST(LauncherReplayScript, HandsTheEventsToThePageAsOneArray) {
  EXPECT_EQ(launcher_replay_script({}),
            "window.__onLauncherReplay && window.__onLauncherReplay([]);");
  EXPECT_EQ(launcher_replay_script(
                {line("a"), BootEvent{"m", 5, std::nullopt, "e", std::nullopt}}),
            R"(window.__onLauncherReplay && window.__onLauncherReplay([{"message":null,"pct":null,"log":"a","error":null,"url":null},{"message":"m","pct":5,"log":null,"error":"e","url":null}]);)");
}

// The page bridge feeds the process's memory; a new run starts it afresh; the page command
// queues the replay behind what is already queued for the launcher.
TEST(LauncherStateCommand, QueuesTheReplayOfWhatThePageBridgeCarried) {
  auto app = make_fake_app();
  auto handler = make_command_handler([](const BootContext&) {});
  ASSERT_TRUE(handler(app->handle(), "retry_boot", nlohmann::json(nullptr)));
  emit_step(app->handle(), 40, "Downloading FFmpeg...");
  emit_err(app->handle(), report::fail("no ffmpeg"));
  const auto pushed = app->scripts().size();

  auto answer = handler(app->handle(), "launcher_state", nlohmann::json(nullptr));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (nlohmann::json{{"replay", true}}));
  ASSERT_EQ(app->scripts().size(), pushed + 1);
  EXPECT_EQ(app->scripts().back(), launcher_replay_script(launcher_memory().replay()));
  const auto replay = launcher_memory().replay();
  ASSERT_EQ(replay.size(), 4u);
  EXPECT_EQ(replay[0].log, "[ 40%] Downloading FFmpeg...");
  EXPECT_EQ(replay[3].error, "no ffmpeg");

  // Retry: the next run starts from nothing.
  ASSERT_TRUE(handler(app->handle(), "retry_boot", nlohmann::json(nullptr)));
  EXPECT_TRUE(launcher_memory().replay().empty());

  app->close_window("main");
  EXPECT_EQ(*handler(app->handle(), "launcher_state", nlohmann::json(nullptr)),
            (nlohmann::json{{"replay", false}}));
}

}  // namespace
}  // namespace zefra
